// The controlling station's port; linked into the same process as the
// outstation's, which its own inline namespace allows.
#include <gtest/gtest.h>

#include <filesystem>

#include "master/CSerialPort.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using testsupport::hex;

namespace {

// Opens the port's settings to the tests. The destructor closes the line, so a test need not do so
// on each way out.
class CtlPort : public ctlsta_serial::CSerialPort {
public:
    using CSerialPort::Baud;
    using CSerialPort::PortName;
    using CSerialPort::SetPortName;
    using CSerialPort::T1;
    using CSerialPort::T2;
    ~CtlPort() override { Close(); }
};

class CtlstaSerialPort : public testsupport::TempDirTest {};

}  // namespace

TEST_F(CtlstaSerialPort, DefaultsToCom1AndNeverCreatesTheStationFolder) {
    CtlPort port;
    EXPECT_EQ(port.PortName(), "COM1");
    EXPECT_EQ(port.Baud(), 9600);
    // Whether COM1 opens depends on the machine, so that result alone is not judged; the check
    // fails only if a port opened under another name.
    EXPECT_FALSE(port.InitComm() && port.PortName() != "COM1");
    EXPECT_FALSE(std::filesystem::exists("sta00"));
}

TEST_F(CtlstaSerialPort, SerialConfigInTheCurrentDirectoryOverridesTheHost) {
    // Declared before the port, so it is destroyed after it.
    testsupport::Pty pty;
    write_file("SerialConfig.txt", pty.slave_path() + " 4800 100 800");
    write_file("sta00/SerialConfig.txt", "COM7 1200 1 1");  // not the controlling station's
    CtlPort port;
    // InitComm reads the file after this call, so COM5 gives way to the path in the file.
    port.SetPortName("COM5");
    EXPECT_TRUE(port.InitComm());
    EXPECT_EQ(port.PortName(), pty.slave_path());
    EXPECT_EQ(port.Baud(), 4800);
    EXPECT_EQ(port.T1(), 100);
    EXPECT_EQ(port.T2(), 800);
    auto frame = hex("10 49 01 4A 16");
    // The octets read at the master end prove that the port named in the file was really opened.
    EXPECT_EQ(port.Output(frame.data(), 5), 5);
    EXPECT_EQ(pty.read(5, 1000), frame);
}
