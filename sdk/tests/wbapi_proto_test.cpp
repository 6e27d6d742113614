// The API message schema as the SDK's clients see it.
#include "WBApi.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

using namespace vantor::wbapi;

namespace {

// The lookups in the generated pool succeed only when the schema's generated code is linked in and
// has registered itself.
TEST(WBApiSchema, IsRegisteredWhenTheLibraryLoads)
{
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    ASSERT_NE(pool->FindMessageTypeByName("vantor.wbapi.Port"), nullptr);
    ASSERT_NE(pool->FindEnumTypeByName("vantor.wbapi.ErrorCode"), nullptr);
}

TEST(WBApiSchema, DefaultsAndPresence)
{
    // is_filtered reads true on a fresh message though nothing was set, while has_output_type and
    // has_path report presence.
    PortOptions options;
    EXPECT_TRUE(options.is_filtered());
    EXPECT_FALSE(options.has_output_type());
    Port port;
    EXPECT_FALSE(port.has_path());
    // IsInitialized stays false until the required type is set.
    EXPECT_FALSE(port.IsInitialized());  // type is required
    port.set_type(Port::FILE);
    EXPECT_TRUE(port.IsInitialized());
}

TEST(WBApiSchema, ErrorCodeTwoHasBothNames)
{
    // Two enum names share the value 2, which the schema must allow as an alias; ErrorCode_Name
    // gives back the first one declared.
    EXPECT_EQ(ERR_COM_UNAVAILABLE_ASYNC, 2);
    EXPECT_EQ(ERR_NO_SKRIB_FOUND, 2);
    EXPECT_EQ(ErrorCode_Name(ERR_NO_SKRIB_FOUND), "ERR_COM_UNAVAILABLE_ASYNC");  // the first name declared
    EXPECT_EQ(ERR_COMMAND_FAULT, 22);
}

TEST(WBApiSchema, HardwareInfoKeepsTheGapAtFieldFour)
{
    const auto *descriptor = HardwareInfo::descriptor();
    // HardwareInfo has no field number 4; the serialized bytes are checked for field 5's tag and
    // value, and for no field 4 tag.
    EXPECT_EQ(descriptor->FindFieldByNumber(4), nullptr);
    EXPECT_EQ(descriptor->FindFieldByName("oem_product_id")->number(), 5);

    HardwareInfo info;
    info.mutable_port()->set_type(Port::USB);
    info.mutable_location()->set_location(PodLocation::TOP_LEFT);
    info.mutable_oem()->set_name(OemInfo::OEM_VANTOR_SYSTEM5);
    info.set_oem_product_id(0x1311);
    info.set_version("6.1");
    const std::string wire = info.SerializeAsString();
    // Field 5, varint: tag byte (5 << 3) | 0 = 0x28, then 0x1311 as a varint.
    EXPECT_NE(wire.find(std::string("\x28\x91\x26", 3)), std::string::npos);
    EXPECT_EQ(wire.find('\x20'), std::string::npos);  // nothing under field 4
}

TEST(WBApiSchema, ButtonEventCarriesOnlyItsType)
{
    Event event;
    event.set_type(Event::SYSTEM_5_BUTTON_DOWN);
    // A button event is complete with only its type set; it has no point.
    EXPECT_FALSE(event.has_point());
    EXPECT_TRUE(event.IsInitialized());
}

} // namespace
