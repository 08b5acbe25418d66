// The kernel's rows: what the frame around the core costs, and how it scales with threads and handles.
#include <thread>

#include "bench/frame.h"
#include "core/hash.h"
#include "core/key_meshing.h"
#include "tests/support/operations.h"

namespace {

constexpr size_t PIECE_SIZE = 16 * 1024;
constexpr size_t PIECES = 64;
constexpr size_t THREADS = 4;
constexpr size_t MANY_HANDLES = 4'000;  // within the share of the handle table that one caller may hold

// One caller with a context of its own.
struct Client {
  void encrypt_piece() {
    DWORD length = PIECE_SIZE;
    bench_require(CPEncrypt(context, key, 0, FALSE, 0, piece.data(), &length, length), "CPEncrypt");
  }

  Context context;
  Key key = generate_key(context, ALGID_GOST_CIPHER);
  ByteVector piece = pattern(PIECE_SIZE);
};

Workload in_pieces(const std::function<void()>& process_piece) {
  const auto run = [process_piece] {
    for (size_t i = 0; i < PIECES; ++i) process_piece();
  };
  return {run, PIECES * PIECE_SIZE};
}

void bulk_rows() {
  Client client;
  const OwnedBuffer sbox = sbox_create(SBOX_CIPHER_1);
  const OwnedCipherContext cipher = cctx_create(nullptr, masked_create(nullptr, pattern(GOST_KEY_SIZE)));
  const auto cipher_row = [&](const char* name, DWORD key_mode, CipherMode mode) {
    client.key.set_word(KP_MODE, key_mode);
    encrypt(client.key, {});
    bench_compare(name, in_pieces([&] { client.encrypt_piece(); }),
                  {"core", in_pieces([&] { cctx_process(client.piece, *cipher, *sbox, mode); })},
                  at_least(0.9));
  };
  cipher_row("CPEncrypt, CFB, 16 KiB pieces", KEY_MODE_CFB, CIPHER_MODE_CFB_ENCRYPT);
  cipher_row("CPEncrypt, counter mode, 16 KiB pieces", KEY_MODE_COUNTER, CIPHER_MODE_GAMMA);

  const Hash hash = create_hash(client.context);
  const OwnedHashContext state = hctx_create(nullptr);
  bench_compare("CPHashData, 16 KiB pieces", in_pieces([&] { hash_more(hash, client.piece); }),
                {"core", in_pieces([&] { hctx_update(client.piece, *state, *sbox); })}, at_least(0.9));
}

// The same work on each client at once.
Workload side_by_side(std::span<Client> clients, const std::function<void(Client&)>& process_piece) {
  constexpr size_t ROUNDS = 4;  // long enough that starting the threads does not count
  const auto run = [clients, process_piece] {
    std::vector<std::jthread> threads;
    for (Client& client : clients) {
      threads.emplace_back([&] {
        for (size_t i = 0; i < ROUNDS * PIECES; ++i) process_piece(client);
      });
    }
  };
  return {run, clients.size() * ROUNDS * PIECES * PIECE_SIZE};
}

void thread_row() {
  std::array<Client, THREADS> clients;
  bench_compare("CPEncrypt on four threads", side_by_side(clients, &Client::encrypt_piece),
                {"threads", side_by_side(std::span(clients).first(1), &Client::encrypt_piece)}, at_least(3));
}

void memory_row() {
  const size_t before = cspmem_use();
  const Context context;
  bench_report("heap use of a verification-only context", static_cast<double>(cspmem_use() - before) / 1024,
               "KiB", at_most(8));
}

// The time of a small hash's whole life, with this many other handles alive.
double microseconds_beside(size_t handles) {
  constexpr int LIVES = 1000;
  const Context context;
  std::vector<Key> keys;
  while (keys.size() < handles) keys.push_back(generate_key(context, ALGID_GOST_CIPHER));
  const ByteVector data = pattern(GOST_BLOCK_SIZE);
  const auto run = [&] {
    for (int i = 0; i < LIVES; ++i) hash_more(create_hash(context), data);
  };
  return bench_seconds({run}) * 1e6 / LIVES;
}

void handle_rows() {
  const double few = microseconds_beside(10);
  const double many = microseconds_beside(MANY_HANDLES);
  bench_report("create, feed and destroy a hash", few * 1000, "ns");
  bench_report("the same with " + std::to_string(MANY_HANDLES) + " handles in place of 10", 100 * many / few,
               "%", at_most(120));
}

}  // namespace

void bench_rows() {
  bulk_rows();
  thread_row();
  memory_row();
  handle_rows();
}
