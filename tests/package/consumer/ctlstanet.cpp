#include <CCtlstaNet.h>

// A host derives from the public class, as the operator programs do.
class Station : public CCtlstaNet {
public:
    void On_Recv_ASDU_Msg(unsigned char*, int) override {}
    void On_ErrorMsg(char*) override { ++notes; }
    int notes = 0;
};

int main() {
    Station s;
    unsigned char asdu[10] = {0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};
    // Not started: nothing is sent, the refusal is noted, and nothing is connected.
    s.Send_ASDU_Msg(asdu, 10);
    s.master_close();
    return (s.notes == 1 && !s.GetSockConnectStatus() && !s.GetUstartStatus()) ? 0 : 1;
}
