#include <CDataASDU.h>

int main() {
    static_assert(sizeof(CDataASDU) > sizeof(CIEC104link));
    return 0;
}
