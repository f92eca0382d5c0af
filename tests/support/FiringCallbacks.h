#pragma once

// A test host of either outstation whose remark and command callbacks first
// tell fire() which of them runs, then do what the host below does. Where
// names the callbacks (kUpRemark, kDnRemark, kMessageRemark, kScSelect,
// kScOperate, ... kSeNdOperate); the frame callbacks and hooks, which differ
// between the libraries, stay with the test.

#include <cstdint>

namespace testsupport {

template <class Base, class Where>
class FiringCallbacks : public Base {
public:
    using Base::Base;

    void OnAsduUpRemark() override {
        fire(Where::kUpRemark);
        Base::OnAsduUpRemark();
    }
    void OnAsduDnRemark() override {
        fire(Where::kDnRemark);
        Base::OnAsduDnRemark();
    }
    void OnMessageRemark() override {
        fire(Where::kMessageRemark);
        Base::OnMessageRemark();
    }
    unsigned char On_C_SC_select(unsigned short p, unsigned char v) override {
        fire(Where::kScSelect);
        return Base::On_C_SC_select(p, v);
    }
    void On_C_SC_operate(unsigned short p, unsigned char v) override {
        fire(Where::kScOperate);
        Base::On_C_SC_operate(p, v);
    }
    unsigned char On_C_DC_select(unsigned short p, unsigned char v) override {
        fire(Where::kDcSelect);
        return Base::On_C_DC_select(p, v);
    }
    void On_C_DC_operate(unsigned short p, unsigned char v) override {
        fire(Where::kDcOperate);
        Base::On_C_DC_operate(p, v);
    }
    unsigned char On_C_RC_select(unsigned short p, unsigned char v) override {
        fire(Where::kRcSelect);
        return Base::On_C_RC_select(p, v);
    }
    void On_C_RC_operate(unsigned short p, unsigned char v) override {
        fire(Where::kRcOperate);
        Base::On_C_RC_operate(p, v);
    }
    void On_C_BO_operate(unsigned short p, std::uint32_t v) override {
        fire(Where::kBoOperate);
        Base::On_C_BO_operate(p, v);
    }
    void On_C_SE_NA_operate(unsigned short p, unsigned short v) override {
        fire(Where::kSeNaOperate);
        Base::On_C_SE_NA_operate(p, v);
    }
    void On_C_SE_NB_operate(unsigned short p, unsigned short v) override {
        fire(Where::kSeNbOperate);
        Base::On_C_SE_NB_operate(p, v);
    }
    void On_C_SE_NC_operate(unsigned short p, float v) override {
        fire(Where::kSeNcOperate);
        Base::On_C_SE_NC_operate(p, v);
    }
    void On_C_SE_ND_operate(unsigned short p, unsigned short v) override {
        fire(Where::kSeNdOperate);
        Base::On_C_SE_ND_operate(p, v);
    }

protected:
    virtual void fire(Where where) = 0;
};

}  // namespace testsupport
