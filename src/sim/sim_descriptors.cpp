#include "sim/sim_descriptors.h"

namespace tq::sim {
namespace {

// Items used below (USB HID 1.11): 0x06 Usage Page (2 bytes), 0x05 Usage Page (1 byte),
// 0x09 Usage, 0xA1 Collection, 0xC0 End Collection, 0x85 Report ID, 0x15/0x26 Logical
// Minimum/Maximum, 0x75 Report Size, 0x95/0x96 Report Count, 0x81 Input, 0x91 Output,
// 0xB1 Feature; 0x02 = Data, Variable, Absolute.

std::vector<std::uint8_t> Burner() {
    return {
        0x05, 0x0C,        // Usage Page (Consumer)
        0x09, 0x01,        // Usage (Consumer Control)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x05,        //   Report ID 5
        0x15, 0x00,        //   Logical Minimum 0
        0x26, 0xFF, 0x00,  //   Logical Maximum 255
        0x75, 0x08,        //   Report Size 8
        0x95, 0x3F,        //   Report Count 63
        0x09, 0x01,        //   Usage
        0x81, 0x02,        //   Input (Data, Var, Abs): the answers
        0x09, 0x01,        //   Usage
        0x91, 0x02,        //   Output (Data, Var, Abs): the requests
        0xC0,              // End Collection
    };
}

std::vector<std::uint8_t> FeatureModel(std::uint16_t usagePage, bool withUnlock) {
    std::vector<std::uint8_t> d = {
        0x06,
        static_cast<std::uint8_t>(usagePage & 0xFF),
        static_cast<std::uint8_t>(usagePage >> 8),
        0x09,
        0x01,  // Usage 1
        0xA1,
        0x01,  // Collection (Application)
        0x15,
        0x00,  //   Logical Minimum 0
        0x26,
        0xFF,
        0x00,  //   Logical Maximum 255
        0x75,
        0x08,  //   Report Size 8
        0x85,
        0x05,  //   Report ID 5: the command packets
        0x96,
        0x86,
        0x00,  //   Report Count 134
        0x09,
        0x01,  //   Usage 1
        0xB1,
        0x02,  //   Feature (Data, Var, Abs)
        0x85,
        0x07,  //   Report ID 7: the boot loader limit
        0x95,
        0x04,  //   Report Count 4
        0x09,
        0x02,  //   Usage 2
        0xB1,
        0x02,  //   Feature (Data, Var, Abs)
    };
    if (withUnlock) {
        const std::uint8_t unlock[] = {
            0x85, 0x06,  //   Report ID 6: the unlock report
            0x95, 0x07,  //   Report Count 7
            0x09, 0x03,  //   Usage 3
            0xB1, 0x02,  //   Feature (Data, Var, Abs)
        };
        for (const std::uint8_t b : unlock) d.push_back(b);
    }
    d.push_back(0xC0);  // End Collection
    return d;
}

}  // namespace

std::vector<std::uint8_t> ModelDescriptor(SimModel model) {
    switch (model) {
        case SimModel::Burner:
            return Burner();
        case SimModel::BootLoader:
            return FeatureModel(0xFE08, false);
        case SimModel::OnBoard:
            return FeatureModel(0xFF19, true);
    }
    return {};
}

std::uint16_t ModelVendorId(SimModel) {
    return 0x1209;
}

std::uint16_t ModelProductId(SimModel model) {
    switch (model) {
        case SimModel::Burner:
            return 0x0001;
        case SimModel::BootLoader:
            return 0x0002;
        case SimModel::OnBoard:
            return 0x0003;
    }
    return 0;
}

std::uint16_t ModelVersion(SimModel) {
    return 0x0100;
}

}  // namespace tq::sim
