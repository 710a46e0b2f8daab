/*
 * Builds a snapshot by hand, writes it as a dump and checks the result both through the test
 * reader and as raw bytes at fixed offsets.
 */
#include "crash/minidump.h"

#include <gtest/gtest.h>

#include "crash/testing/minidump_reader.h"

namespace tovemark::crash {
namespace {

TEST(Minidump, StreamsOfASnapshot) {
  platform::ProcessSnapshot s;
  s.pid = 4242;
  s.crash.magic = platform::kCrashBlockMagic;
  s.crash.signal = 11;
  // The second thread, not the one whose id equals the process id, so a mix-up of the two ids
  // would show in the exception stream.
  s.crash.tid = 4243;
  s.crash.pid = 4242;
  s.crash.fault_address = 0x10;
  // Differs from the rip of both threads below, so the later check can only pass if the exception
  // context comes from the crash block.
  s.crash.registers.rip = 0x5555'0000'1234;
  for (uint32_t tid : {4242u, 4243u}) {
    platform::ThreadSnapshot t;
    t.tid = tid;
    t.registers.rip = 0x7777'0000'0000 + tid;
    t.stack_start = 0x7ffc'0000'0000 + tid * 0x10000;
    t.stack = std::string(300, char(tid));
    s.threads.push_back(t);
  }
  s.modules.push_back(
      {"/opt/tovemark/tovemark", 0x5555'0000'0000, 0x20000, {0xde, 0xad, 0xbe, 0xef}});
  // No build id here, which covers the module record that holds nothing but the signature.
  s.modules.push_back({"/usr/lib/libc.so.6", 0x7f00'0000'0000, 0x1000, {}});
  s.mappings.push_back(
      {0x5555'0000'0000, 0x5555'0002'0000, true, false, true, false, 0, "/opt/tovemark/tovemark"});
  s.maps_text = "55550000000-55550020000 r-xp 00000000 08:01 1 /opt/tovemark/tovemark\n";
  s.os_release = "6.1.0-18-amd64";

  std::string dump = write_minidump(s, 1'800'000'000);
  auto v = testing::read_dump(dump);
  ASSERT_TRUE(v);
  // status_text was never set, yet its stream must still be listed.
  for (uint32_t type :
       {kThreadListStream, kModuleListStream, kMemoryListStream, kExceptionStream,
        kSystemInfoStream, kMiscInfoStream, kMemoryInfoListStream, kLinuxMaps, kLinuxProcStatus})
    EXPECT_TRUE(v->streams.count(type)) << type;
  EXPECT_EQ(v->module_names,
            (std::vector<std::string>{"/opt/tovemark/tovemark", "/usr/lib/libc.so.6"}));
  EXPECT_EQ(v->thread_ids, (std::vector<uint32_t>{4242, 4243}));
  EXPECT_EQ(v->exception_thread, 4243u);
  EXPECT_EQ(v->exception_code, 11u);
  EXPECT_EQ(v->exception_rip, 0x5555'0000'1234u);  // the registers as it crashed
  EXPECT_EQ(v->streams[kLinuxMaps], s.maps_text);
  // System info: AMD64 on Linux.
  const std::string& sys = v->streams[kSystemInfoStream];
  // 8 bytes of processor fields, 12 of version numbers, 4 for the platform, 4 for the string
  // offset, 4 of zeros and 24 of CPU details. The platform therefore starts at 20.
  ASSERT_EQ(sys.size(), 56u);
  EXPECT_EQ(uint8_t(sys[0]), 9);
  uint32_t platform_id;
  std::memcpy(&platform_id, sys.data() + 20, 4);
  EXPECT_EQ(platform_id, 0x8201u);
  // The build id follows the CodeView signature of ELF build ids.
  const std::string& modules = v->streams[kModuleListStream];
  uint32_t cv_size, cv_rva;
  // 4 skips the module count; 76 and 80 are the size and offset of the build id record within the
  // first module.
  std::memcpy(&cv_size, modules.data() + 4 + 76, 4);
  std::memcpy(&cv_rva, modules.data() + 4 + 80, 4);
  EXPECT_EQ(dump.substr(cv_rva, cv_size), std::string("LEpB\xde\xad\xbe\xef", 8));
  // Memory list: both stacks, with their bytes.
  const std::string& mem = v->streams[kMemoryListStream];
  uint32_t ranges;
  std::memcpy(&ranges, mem.data(), 4);
  EXPECT_EQ(ranges, 2u);
  // The count, then 16 bytes per range: a 64-bit address, a size and an offset.
  EXPECT_EQ(mem.size(), 4u + 2 * 16);
}

}  // namespace
}  // namespace tovemark::crash
