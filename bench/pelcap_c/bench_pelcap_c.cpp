// Throughput of the native codec and endpoint.
#include <pelcap_c.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Fills n bytes from a linear congruential generator with a fixed seed, so each run measures the
// same data. The unsigned multiplication wraps modulo 2^32 by definition.
std::vector<std::uint8_t> random_bytes(size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of just 256 steps.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

void BM_Crc16(benchmark::State& state)
{
    const auto data = random_bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Letting the pointer escape makes the compiler assume the bytes may have changed, so the
        // checksum can't be computed once and reused.
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(pelcap_crc16_ccitt(data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(254)->Arg(64 * 1024);

// One full packet: 250 payload bytes into a 256-byte frame.
void BM_Package(benchmark::State& state)
{
    const auto payload = random_bytes(250);
    std::array<std::uint8_t, 256> frame {};
    std::uint8_t seq = 1;
    for (auto _ : state) {
        const auto r = pelcap_package(frame.data(), frame.size(), payload.data(), payload.size(), 250, seq);
        if (r.result != PELCAP_OK)
            state.SkipWithError("package failed");
        benchmark::DoNotOptimize(frame.data());
        // The number is carried from one frame to the next, so successive frames differ although
        // the payload stays the same.
        seq = pelcap_next_seq_num(seq);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Counts payload only: 250 of the frame's 256 bytes, leaving the 6 bytes of framing out of the
    // rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 250);
}
BENCHMARK(BM_Package);

void BM_Decode(benchmark::State& state)
{
    const auto payload = random_bytes(250);
    std::array<std::uint8_t, 256> frame {};
    // Framed once, outside the timed loop, so decoding alone is measured, on the same frame each
    // time.
    pelcap_package(frame.data(), frame.size(), payload.data(), payload.size(), 250, 7);
    std::array<std::uint8_t, 256> decoded {};
    pelcap_packet packet {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.data());
        if (pelcap_packet_decode(&packet, decoded.data(), decoded.size(), nullptr, frame.data(), frame.size())
            != PELCAP_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 250);
}
BENCHMARK(BM_Decode);

// A 512 KiB payload from one native endpoint to another through memory: every data frame is
// decoded and reassembled, every ACK framed, fetched and decoded by the sender.
void BM_EndpointLoop(benchmark::State& state)
{
    constexpr size_t size = 512 * 1024;
    const auto payload = random_bytes(size);
    std::vector<std::uint8_t> area(size);
    // Data runs from tx_s to rx_r, ACKs from rx_s back to tx_r.
    pelcap_sender tx_s {}, rx_s {};
    pelcap_receiver tx_r {}, rx_r {};
    pelcap_endpoint_init(&tx_s, &tx_r);
    pelcap_endpoint_init(&rx_s, &rx_r);
    rx_r.payload_buffer = area.data();
    rx_r.payload_capacity = area.size();
    // Static because a lambda converted to a plain function pointer can't capture a local.
    static bool done;
    tx_s.payload_sent_callback = [](pelcap_sender*, const std::uint8_t*) { done = true; };
    std::array<std::uint8_t, 256> frame {};

    for (auto _ : state) {
        // Cleared before each payload; left true from the previous one, it would skip the transfer
        // loop.
        done = false;
        if (pelcap_sender_prepare_payload(&tx_s, payload.data(), size) != PELCAP_OK) {
            state.SkipWithError("prepare failed");
            break;
        }
        while (!done) {
            // One buffer serves both directions: the receiver has processed the data frame before
            // the ACK overwrites it.
            const auto data = pelcap_sender_next_packet(&tx_s, frame.data(), frame.size());
            const pelcap_result r = pelcap_receiver_process_data(&rx_r, nullptr, frame.data(), data.length);
            // An incomplete payload is the normal answer while more frames are due.
            if (r != PELCAP_OK && r != PELCAP_PAYLOAD_INCOMPLETE) {
                state.SkipWithError("receiver refused a packet");
                return;
            }
            const auto ack = pelcap_sender_next_packet(&rx_s, frame.data(), frame.size());
            pelcap_receiver_process_data(&tx_r, nullptr, frame.data(), ack.length);
        }
        const std::uint8_t* got = nullptr;
        size_t length = 0;
        // The callback gives only the sender's view, so the receiver's side is checked too, by
        // length and not by content.
        if (pelcap_receiver_last_payload(&rx_r, &got, &length) != PELCAP_OK || length != size) {
            state.SkipWithError("payload incomplete");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_EndpointLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
