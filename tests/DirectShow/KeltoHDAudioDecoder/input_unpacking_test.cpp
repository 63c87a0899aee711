/*
 * Builds DVD packs and PES packets byte by byte and checks which bytes the unpackers hand back.
 * UnpackDvdPack gives the one payload of a pack, and SplitPesPackets a list with a payload for
 * each packet that has one. Both return views into the sample, so the sample must outlive them,
 * and both take the length of a substream header to skip.
 */
#include "DirectShow/KeltoHDAudioDecoder/input_unpacking.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelto {
namespace {

using ByteVector = std::vector<uint8_t>;

void Append(ByteVector& to, const ByteVector& bytes) {
  for (uint8_t byte : bytes) to.push_back(byte);
}

// A PES packet of `stream_id` whose PES_packet_length is `stated`, or the true length when
// negative.
ByteVector PesPacket(uint8_t stream_id, const ByteVector& header_data, const ByteVector& payload,
                     int stated = -1) {
  // The 3 counts the two flag bytes and the header length byte, which follow the length field. A
  // packet is thus 9 bytes plus header data and payload.
  const size_t length = 3 + header_data.size() + payload.size();
  const size_t field = stated < 0 ? length : static_cast<size_t>(stated);
  ByteVector packet = {0,
                       0,
                       1,
                       stream_id,
                       uint8_t(field >> 8),
                       uint8_t(field),
                       0x81,
                       0x80,
                       uint8_t(header_data.size())};
  Append(packet, header_data);
  Append(packet, payload);
  return packet;
}

ByteVector PackHeader(uint8_t stuffing) {
  // The low three bits of the last byte count the stuffing bytes, so `stuffing` must be 0 to 7.
  // The header proper is 14 bytes.
  ByteVector pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, uint8_t(0xF8 | stuffing)};
  for (uint8_t i = 0; i < stuffing; ++i) pack.push_back(0xFF);
  return pack;
}

ByteVector View(ConstBytes bytes) { return {bytes.begin(), bytes.end()}; }

TEST(DvdPack, PayloadFollowsPackSystemAndPesHeaders) {
  const ByteVector lpcm_header = {0xA0, 0x01, 0x00, 0x04, 0x01, 0x10, 0x80};  // 7 bytes
  const ByteVector payload = {1, 2, 3, 4, 5, 6};
  ByteVector pack = PackHeader(2);
  Append(pack, {0, 0, 1, 0xBB, 0, 3, 0xAA, 0xBB, 0xCC});  // a system header of 3 bytes
  ByteVector data = lpcm_header;
  Append(data, payload);
  // The payload starts at byte 46: 16 of pack header with its stuffing, 9 of system header, 9 + 5
  // of PES header and 7 of LPCM header.
  Append(pack, PesPacket(0xBD, {0x21, 0x00, 0x01, 0x00, 0x01}, data));

  EXPECT_EQ(View(UnpackDvdPack(pack, 7)), payload);
}

TEST(DvdPack, MalformedPacksGiveNothingAndPlainBytesPassAsTheyAre) {
  const ByteVector payload = {9, 8, 7};
  ByteVector good = PackHeader(0);
  Append(good, PesPacket(0xC0, {}, payload));

  ByteVector overlong = good;
  // The PES packet starts at byte 14, and its byte 5 is the low half of the length: 64 is claimed
  // where 6 bytes follow.
  overlong[14 + 5] = 0x40;  // claims far more than the pack holds: cut at its end
  EXPECT_EQ(View(UnpackDvdPack(overlong, 0)), payload);

  // 14 leaves the pack header alone, 17 ends before the stream id, and 22 just before the byte
  // that tells the PES header's length.
  for (size_t cut : {4u, 13u, 14u, 17u, 22u}) {  // inside the pack or PES header
    EXPECT_TRUE(UnpackDvdPack(ConstBytes(good).first(cut), 0).empty()) << cut;
  }
  const ByteVector header_only = [] {
    ByteVector pack = PackHeader(0);
    Append(pack, PesPacket(0xBD, {0, 0}, {}));
    return pack;
  }();
  EXPECT_TRUE(UnpackDvdPack(header_only, 4).empty());

  const ByteVector elementary = {0x0B, 0x77, 1, 2, 3};
  // Without a pack start code nothing is skipped, not even the 4 bytes asked for.
  EXPECT_EQ(View(UnpackDvdPack(elementary, 4)), elementary);
}

TEST(PesPackets, EachPacketGivesItsPayloadOnce) {
  const ByteVector a = {1, 2, 3}, b = {4, 5}, c = {6, 7, 8, 9}, tail = {0xAA, 0xBB};
  ByteVector sample;
  Append(sample, PesPacket(0xBD, {0x80, 0, 0, 0, 0}, ByteVector{0x80, 1, 0, 1, 0xAB, 1, 2, 3, 4}));
  Append(sample, PesPacket(0xC0, {}, a));
  Append(sample, PesPacket(0xBD, {0, 0}, {}));  // header only: nothing
  Append(sample, PesPacket(0xC0, {0x21, 0, 1, 0, 1}, b));
  Append(sample, PesPacket(0xBD, {}, ByteVector{0x80, 1, 0, 1, 6, 7, 8, 9}));
  Append(sample, tail);  // no start code: passed on as it stands

  // The 4 bytes are skipped in the 0xBD packets only. The 0xC0 payloads and the tail come back
  // whole, though `a` is shorter than 4 bytes.
  const auto payloads = SplitPesPackets(sample, 4);
  ASSERT_EQ(payloads.size(), 5u);
  EXPECT_EQ(View(payloads[0]), (ByteVector{0xAB, 1, 2, 3, 4}));
  EXPECT_EQ(View(payloads[1]), a);
  EXPECT_EQ(View(payloads[2]), b);
  EXPECT_EQ(View(payloads[3]), c);
  EXPECT_EQ(View(payloads[4]), tail);
}

TEST(PesPackets, StatedLengthsAreClippedToTheSample) {
  struct Case {
    int stated;
    size_t cut;  // bytes of the sample kept
    ByteVector expected;
  };
  const ByteVector payload = {1, 2, 3, 4, 5};
  // The header takes 9 of the 14 bytes, so a cut at 11 leaves two payload bytes and a cut at 8
  // loses the header length. A stated length of 0 runs to the end of the sample, 500 is cut there,
  // and 5 less the 3 header bytes leaves two.
  for (const Case& c : {Case{-1, 14, payload}, Case{0, 14, payload}, Case{500, 14, payload},
                        Case{-1, 11, {1, 2}}, Case{5, 14, {1, 2}}, Case{-1, 8, {}}}) {
    ByteVector sample = PesPacket(0xC0, {}, payload, c.stated);
    sample.resize(c.cut);
    const auto payloads = SplitPesPackets(sample, 0);
    EXPECT_EQ(payloads.empty() ? ByteVector{} : View(payloads[0]), c.expected)
        << c.stated << " " << c.cut;
  }
}

// Whatever the bytes, payloads lie inside the sample, in order, and never share a byte.
TEST(PesPackets, RandomBytesNeverGiveAByteTwice) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    ByteVector sample(random() % 64);
    // Three bytes in four are 0 or 1, which makes start codes frequent; evenly spread bytes would
    // hardly ever form one.
    for (auto& byte : sample) byte = random() % 4 == 0 ? random() % 256 : random() % 3 == 0;
    if (sample.size() > 3 && random() % 2) sample[0] = sample[1] = 0, sample[2] = 1;

    const uint8_t* end_of_last = sample.data();
    for (ConstBytes payload : SplitPesPackets(sample, random() % 10)) {
      ASSERT_FALSE(payload.empty());
      ASSERT_GE(payload.data(), end_of_last);
      ASSERT_LE(payload.data() + payload.size(), sample.data() + sample.size());
      end_of_last = payload.data() + payload.size();
    }
    const ConstBytes pack = UnpackDvdPack(sample, random() % 10);
    if (!pack.empty()) {
      ASSERT_GE(pack.data(), sample.data());
      ASSERT_LE(pack.data() + pack.size(), sample.data() + sample.size());
    }
  }
}

}  // namespace
}  // namespace kelto
