// The major sync as the core reads it: the stream's format and presentations, checked against
// the rules that make a stream decodable.
#include "codecs/truehd/thd_context.h"
#include "codecs/truehd/thd_crc.h"

namespace kelto {
namespace {

// The limit on the peak data rate, in the units of its field.
double PeakRateLimit(double numerator, bool rate_44100, uint32_t rate_code) {
  return numerator / static_cast<double>((rate_44100 ? 44100u : 48000u) << rate_code);
}

uint32_t CheckMlpFormat(const ThdMajorSync& sync, uint32_t rate_field) {
  const uint32_t info = sync.formatInfo;
  const uint32_t g1 = info >> 20 & 15, g2 = info >> 16 & 15, w1 = info >> 28, w2 = info >> 24 & 15;
  const uint32_t a = info & 31, f = rate_field, si = sync.substreamInfo;
  const bool bad = ((si & 13) == 5 && a > 1) || (g1 & 7) > 2 || w1 > 2 ||
                   (a > 2 && ((g2 & 7) > 2 || w2 > 2)) ||
                   (f != 31 && ((g1 >> 3) != 2 - (f & 3) || (f >> 2) != (g1 & 7) + 2)) ||
                   (f != 31 && a > 2 && ((g1 ^ g2) & 8) != 0);
  return bad ? uint32_t{kThdBadMlpFormat} : 0;
}

uint32_t CheckSubstreamInfo(const ThdMajorSync& sync) {
  const uint32_t si = sync.substreamInfo, n = sync.substreams;
  if (sync.trueHd) {
    const bool bad = (n < 2 && (si & 0x28) != 0) || (n < 3 && (si & 0x40) != 0);
    return bad ? uint32_t{kThdBadSubstreamInfo} : 0;
  }
  const bool bad =
      (si & 4) == 0 || ((si & 15) >> 3) > n - 1u || (sync.rateCode == 2 && (si & 15) != 7);
  return bad ? uint32_t{kThdBadSubstreamInfo} : 0;
}

}  // namespace

// The major sync at the reader's position, which stands on its format sync.
uint32_t ThdReadMajorSync(ThdCoreContext& context, ThdBitReader& reader, ConstBytes au) {
  const size_t start = reader.Position();
  ThdMajorSync sync;
  const uint32_t format_sync = reader.Read(32);
  sync.trueHd = format_sync == kThdFormatSyncTrueHd;
  sync.formatInfo = reader.Read(32);
  const uint32_t signature = reader.Read(16);
  sync.flags = static_cast<uint16_t>(reader.Read(16));
  reader.Skip(16);
  sync.variableRate = reader.ReadBit();
  sync.peakDataRate = static_cast<uint16_t>(reader.Read(15));
  sync.substreams = static_cast<uint8_t>(reader.Read(4));
  reader.Skip(4);
  sync.substreamInfo = static_cast<uint8_t>(reader.Read(8));
  uint32_t mlp_rate_field = 0;
  if (sync.trueHd) {
    reader.Skip(6);
    for (bool& enabled : sync.controlEnabled) enabled = reader.ReadBit();
    reader.Skip(1);
    sync.drcStartupGain = static_cast<int8_t>(reader.ReadSigned(7));
    sync.dialogueNorm[0] = static_cast<uint8_t>(reader.Read(6));
    reader.Skip(6);  // two-channel mix level
    sync.dialogueNorm[1] = static_cast<uint8_t>(reader.Read(5));
    reader.Skip(6 + 5);  // six-channel mix level and source format
    sync.dialogueNorm[2] = static_cast<uint8_t>(reader.Read(5));
    reader.Skip(6 + 6 + 1);  // eight-channel mix level, source format, reserved
    if (reader.ReadBit()) {
      const uint32_t words = reader.Read(4);
      reader.Skip(12 + 16 * words);
    }
  } else {
    mlp_rate_field = reader.Peek(5);
    reader.Skip(64);
  }
  const size_t crc_position = reader.Position();
  const uint32_t crc = reader.Read(16);
  if (crc_position / 8 + 2 > au.size()) return kThdBadMajorSync;

  if ((format_sync != kThdFormatSyncTrueHd && format_sync != kThdFormatSyncMlp) ||
      signature != kThdSignature) {
    return kThdBadMajorSync;
  }
  const ConstBytes covered = au.subspan(start / 8, (crc_position - start) / 8);
  if ((kThdCheckWords && crc != ThdCrc16(covered)) || sync.substreams < 1) return kThdBadMajorSync;
  sync.rateCode =
      static_cast<uint8_t>(sync.trueHd ? sync.formatInfo >> 28 & 7 : sync.formatInfo >> 20 & 7);
  if (sync.rateCode > 2) return kThdBadMajorSync;
  sync.mlpAssignment = static_cast<uint8_t>(sync.formatInfo & 31);
  // The loop has made room for the access units of the rate it locked onto; another rate is
  // learnt by locking on again.
  if ((40u << sync.rateCode) != context.samplesPerAU) return kThdBadMajorSync;
  context.sync = sync;
  ThdDrcAtMajorSync(context);

  uint32_t result = CheckSubstreamInfo(sync);
  if (result == 0 && !sync.trueHd) result = CheckMlpFormat(sync, mlp_rate_field);
  if (result) return result;

  const bool rate_44100 = sync.trueHd ? (sync.formatInfo >> 31) != 0 : (sync.formatInfo >> 23 & 1);
  const double limit = PeakRateLimit(sync.trueHd ? 2.88e8 : 1.536e8, rate_44100, sync.rateCode);
  if (sync.peakDataRate > limit) return kThdPeakRateExceeded;
  return 0;
}

}  // namespace kelto
