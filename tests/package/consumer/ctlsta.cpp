#include <CCtlstaSerial.h>

// A host derives from the public class, as the operator programs do.
class Station : public CCtlstaSerial {
public:
    void On_Recv_ASDU_Msg(unsigned char*, int) override {}
};

int main() {
    Station s;
    unsigned char asdu[2] = {};
    // Not started: nothing is staged, and the link is not running.
    return (s.Send_ASDU_Msg(asdu, 2) || s.Get_slave_running_status()) ? 1 : 0;
}
