#include <latch>
#include <thread>

#include "TesselAsn/key_transport.h"
#include "support/fault_guard.h"
#include "support/outside_library.h"
#include "tests/asn/fixture.h"
#include "tests/support/machine.h"

namespace {

using Memory = AsnTest;

// Its key is of an algorithm that OpenSSL's providers know, and its set is one of the registered objects.
const ByteVector TRANSPORT =
    from_hex(tlv("30", "3006 0401aa 0401bb" +
                           tlv("a0", "06092b06010401bf410103" +
                                         tlv("a0", "300d06092a864886f70d0101010500 030200cc") + "0400")));
const ByteVector DAMAGED = from_hex("300a 3004 0400 0400 a002 0500");

bool decodes_and_refuses() {
  const auto transport = asn_decode<GostKeyTransport>(TRANSPORT);
  return transport && RecordHeap::holds(transport.get()) &&
         RecordHeap::holds(transport->sessionEncryptedKey->encryptedKey->data) &&
         !asn_decode<GostKeyTransport>(DAMAGED);
}

// The number of heaps, and the blocks in those that are neither the process's nor the C library's.
std::pair<DWORD, size_t> private_heaps() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(std::size(heaps), heaps);
  const auto c_block = std::make_unique<int>();
  size_t blocks = 0;
  for (const HANDLE heap : std::span(heaps, count)) {
    if (heap == GetProcessHeap() || HeapValidate(heap, 0, c_block.get())) continue;
    for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
      blocks += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
    }
  }
  return {count, blocks};
}

TEST_F(Memory, AFaultAnywhereInACallLeavesNothingThatPointsIntoTheHeap) {
  for (int requests = 0;; ++requests) {
    // A new thread each time, so that the fault also meets a thread whose state is only being made.
    Fault fault;
    std::thread([&] {
      RecordHeap::faults = true;
      RecordHeap::requests_left = requests;
      fault = fault_guard([] {
        asn_decode<GostKeyTransport>(DAMAGED);
        asn_decode<GostKeyTransport>(TRANSPORT);
      });
      RecordHeap::destroy();
      SetUp();
      EXPECT_TRUE(decodes_and_refuses());
    }).join();
    if (!fault) {
      EXPECT_GT(requests, 20);
      break;
    }
    ASSERT_EQ(fault, Fault(RecordHeap::EXHAUSTED));
  }
}

TEST_F(Memory, ThreadsKeepNothingInTheHeapAndLeaveNothingWhenTheyEnd) {
  constexpr int THREADS = 24;  // enough to make the library's list of them grow
  const size_t before = private_heaps().second;
  {
    std::latch decoded(THREADS + 1), counted(1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < THREADS; ++i) {
      threads.emplace_back([&] {
        for (int round = 0; round < 100; ++round) EXPECT_TRUE(decodes_and_refuses());
        decoded.count_down();
        counted.wait();
      });
    }
    decoded.arrive_and_wait();
    EXPECT_EQ(RecordHeap::live_blocks, 0u);
    EXPECT_GT(private_heaps().second, before + THREADS);
    counted.count_down();
  }
  EXPECT_EQ(private_heaps().second, before);
}

template <class Function>
Function* exported(const Library& library, const char* name) {
  Function* entry = nullptr;
  extlib_bind(library.get(), name, entry);
  return entry;
}

Library start_library() {
  Library library(LoadLibraryA(built_file("decoding_library.dll").c_str()));
  if (!library || !exported<bool(const Asn1MemoryHooks*)>(library, "start")(&RecordHeap::HOOKS)) {
    throw std::runtime_error("the library does not start");
  }
  return library;
}

TEST_F(Memory, NoConfigurationFileIsRead) {
  const ScratchFolder folder;
  write_file(folder / "openssl.cnf",
             text_bytes("openssl_conf = main\n[main]\noid_section = oids\n[oids]\nplanted = 1.2.3.4\n"));
  _putenv(("OPENSSL_CONF=" + folder / "openssl.cnf").c_str());
  const Library library = start_library();
  const auto knows = exported<bool(const char*)>(library, "knows");
  EXPECT_TRUE(knows("suPSE"));
  EXPECT_FALSE(knows("planted"));
  _putenv("OPENSSL_CONF=");
}

DWORD first_free_thread_slot() {
  const DWORD slot = TlsAlloc();
  TlsFree(slot);
  return slot;
}

TEST_F(Memory, AnUnloadedDllLeavesNothingBehindEvenOfThreadsThatLiveOn) {
  const auto state = [] { return std::tuple(private_heaps(), first_free_thread_slot()); };
  std::thread([] {}).join();  // the thread library takes its own slot at first use
  const auto before = state();

  Library library = start_library();
  const auto decode = exported<bool(const uint8_t*, size_t)>(library, "decode");

  const size_t started = private_heaps().second;
  std::thread([&] { EXPECT_FALSE(decode(DAMAGED.data(), DAMAGED.size())); }).join();
  EXPECT_EQ(private_heaps().second, started);

  std::latch decoded(1), unloaded(1);
  std::thread survivor([&] {
    EXPECT_TRUE(decode(TRANSPORT.data(), TRANSPORT.size()));
    EXPECT_FALSE(decode(DAMAGED.data(), DAMAGED.size()));
    decoded.count_down();
    unloaded.wait();
  });
  decoded.wait();
  library.reset();
  EXPECT_FALSE(GetModuleHandleA("decoding_library.dll"));
  unloaded.count_down();
  survivor.join();
  EXPECT_EQ(state(), before);
}

}  // namespace
