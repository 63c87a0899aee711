// The decode command's Windows half, run as a user runs it: one process, its exit code, its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/graph/filter_graph.h"
#include "tests/graph/graph_harness.h"
#include "tools/source_streams.h"
#include "tools/wav_output.h"

namespace kelto {
namespace {

constexpr DWORD kTimeoutMs = 60000;
constexpr size_t kWavHeaderBytes = 44;  // RIFF, fmt with a 16-byte PCM block, data
// The folder of make_decode_streams.sh's streams and their references.
constexpr char kStreamsFolder[] = "QUORVANTEL_DECODE_STREAMS";

std::wstring Folder(bool program) {
  wchar_t path[MAX_PATH] = {};
  if (program) {
    GetModuleFileNameW(nullptr, path, MAX_PATH);
  } else {
    GetTempPathW(MAX_PATH, path);
  }
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Runs the command with `arguments`; its exit code, or -1 when it did not finish. What it prints
// goes to `printed` when given.
long RunDecode(const std::wstring& arguments, std::string* printed = nullptr) {
  std::wstring line = L"\"" + Folder(true) + L"quorvantel-decode.exe\" " + arguments;
  const std::wstring printed_path = Folder(false) + L"quorvantel_decode_test.txt";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out = printed ? CreateFileW(printed_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     &inherited, CREATE_ALWAYS, 0, nullptr)
                       : INVALID_HANDLE_VALUE;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (out != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) return -2;
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, kTimeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (printed) {
    std::ifstream file(std::string(printed_path.begin(), printed_path.end()), std::ios::binary);
    printed->assign(std::istreambuf_iterator<char>(file), {});
    file.close();
    DeleteFileW(printed_path.c_str());
  }
  return static_cast<long>(code);
}

std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A WAV file as a player reads it: its format, and its data once the header is found to say what
// the file holds (the RIFF and data sizes, whole blocks, the byte rate).
struct WavRead {
  WAVEFORMATEX format{};
  std::vector<uint8_t> data;
  std::string fault;  // empty when the header and the file agree
};

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

WavRead ReadWav(const std::wstring& path) {
  WavRead wav;
  const std::vector<uint8_t> file = ReadAll(path);
  if (file.size() < 12 || std::memcmp(&file[0], "RIFF", 4) != 0 ||
      std::memcmp(&file[8], "WAVE", 4) != 0) {
    wav.fault = "no RIFF WAVE file";
    return wav;
  }
  if (Le32(file, 4) + 8ull != file.size()) wav.fault = "the RIFF size is not the file's";
  bool have_format = false;
  for (size_t at = 12; at + 8 <= file.size() && wav.fault.empty();) {
    const uint32_t bytes = Le32(file, at + 4);
    if (at + 8 + bytes > file.size()) {
      wav.fault = "a chunk runs past the end";
    } else if (std::memcmp(&file[at], "fmt ", 4) == 0 && bytes >= 16) {
      std::memcpy(&wav.format, &file[at + 8], 16);
      have_format = true;
    } else if (std::memcmp(&file[at], "data", 4) == 0) {
      wav.data.assign(file.begin() + at + 8, file.begin() + at + 8 + bytes);
    }
    at += 8 + bytes + (bytes & 1);
  }
  const WAVEFORMATEX& f = wav.format;
  if (!wav.fault.empty()) return wav;
  if (!have_format || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
      f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign || f.nBlockAlign == 0) {
    wav.fault = "the format block does not add up";
  } else if (wav.data.size() % f.nBlockAlign) {
    wav.fault = "the data ends inside a block";
  }
  return wav;
}

// The largest difference between two runs of little-endian samples of `bytes` bytes each.
int64_t MaxSampleDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                            size_t bytes) {
  auto sample = [bytes](const std::vector<uint8_t>& from, size_t at) {
    int64_t value = from[at + bytes - 1] >= 0x80 ? -1 : 0;  // the sign, extended
    for (size_t i = bytes; i-- > 0;) value = value * 256 + from[at + i];
    return value;
  };
  int64_t worst = 0;
  for (size_t at = 0; at + bytes <= std::min(a.size(), b.size()); at += bytes) {
    worst = std::max(worst, std::abs(sample(a, at) - sample(b, at)));
  }
  return worst;
}

std::wstring StreamsPath(const char* name) {
  const char* folder = std::getenv(kStreamsFolder);
  const std::string path = std::string(folder ? folder : "") + "/" + name;
  return std::wstring(path.begin(), path.end());
}

class DecodeCommandTest : public GraphTest {
 protected:
  void TearDown() override {
    for (size_t n = 1; n <= 3; ++n) DeleteFileW(NumberedPath(output_, n).c_str());
    DeleteFileW(input_.c_str());
    GraphTest::TearDown();
  }

  // Checks that the file is what its header says, and holds ffmpeg's decode in `reference`
  // within `tolerance`, at `channels` of `bits`.
  void ExpectDecodedAs(const std::wstring& path, const std::string& reference, uint16_t channels,
                       uint16_t bits, int64_t tolerance) {
    const WavRead wav = ReadWav(path);
    SCOPED_TRACE(reference);
    ASSERT_EQ(wav.fault, "");
    EXPECT_EQ(wav.format.nChannels, channels);
    ASSERT_EQ(wav.format.wBitsPerSample, bits);
    const std::vector<uint8_t> expected = ReadTestFile(kStreamsFolder, reference);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(wav.data.size(), expected.size());
    EXPECT_LE(MaxSampleDifference(wav.data, expected, bits / 8), tolerance);
  }

  std::wstring output_ = Folder(false) + L"quorvantel_decode_test.wav";
  std::wstring input_ = Folder(false) + L"quorvantel_decode_test.xyz";
};

// The demo is the tone of the source generator, and the file holds exactly its PCM.
TEST_F(DecodeCommandTest, TheDemoDecodesToItsTone) {
  ASSERT_EQ(RunDecode(L"--demo \"" + output_ + L"\""), 0);
  const std::vector<uint8_t> file = ReadAll(output_);
  const std::vector<uint8_t> pcm = DemoLpcmStream(Packaging::kPes, 2000).pcm;
  ASSERT_EQ(file.size(), kWavHeaderBytes + pcm.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + kWavHeaderBytes));
}

// A failure is an exit code and leaves no file behind.
TEST_F(DecodeCommandTest, FailuresLeaveNoFile) {
  std::ofstream(std::string(input_.begin(), input_.end())) << "not a stream";
  const std::wstring missing = Folder(false) + L"quorvantel_no_such_file.ac3";
  for (const std::wstring& arguments :
       {L"\"" + missing + L"\" \"" + output_ + L"\"", L"\"" + input_ + L"\" \"" + output_ + L"\"",
        L"--demo \"" + output_ + L"\" NoSuchSetting=1", L"--demo \"" + output_ + L"\" Bad=x"}) {
    EXPECT_EQ(RunDecode(arguments), 1) << std::string(arguments.begin(), arguments.end());
    EXPECT_FALSE(Exists(output_));
  }
}

// The benchmark mode plays a file to its end and writes nothing, not even under the default name.
TEST_F(DecodeCommandTest, TheBenchmarkModePlaysAndWritesNothing) {
  const std::wstring vob = Folder(false) + L"quorvantel_decode_bench.vob";
  const std::wstring default_output = L"quorvantel_decode_bench.wav";
  {
    std::ofstream file(std::string(vob.begin(), vob.end()), std::ios::binary);
    for (const SourceChunk& chunk : DemoLpcmStream(Packaging::kDvdPack, 2000).source.chunks) {
      file.write(reinterpret_cast<const char*>(chunk.bytes.data()),
                 static_cast<std::streamsize>(chunk.bytes.size()));
    }
  }
  EXPECT_EQ(RunDecode(L"--bench \"" + vob + L"\""), 0);
  EXPECT_FALSE(Exists(default_output));
  EXPECT_EQ(RunDecode(L"--bench \"" + vob + L"\" \"" + output_ + L"\""), 1);
  EXPECT_FALSE(Exists(output_));
  DeleteFileW(vob.c_str());
  DeleteFileW(default_output.c_str());
}

// A stream whose layout changes part-way gives a WAV for each run of one format, in order, each
// holding that run's samples; the command names each file it wrote.
TEST_F(DecodeCommandTest, AStreamThatChangesFormatGivesAWavForEachFormat) {
  if (!std::getenv(kStreamsFolder)) GTEST_SKIP() << kStreamsFolder << " is not set";
  std::string printed;
  ASSERT_EQ(RunDecode(L"\"" + StreamsPath("change.ac3") + L"\" \"" + output_ + L"\"", &printed), 0);
  ExpectDecodedAs(output_, "change_1.pcm", 2, 16, 1);
  ExpectDecodedAs(NumberedPath(output_, 2), "change_2.pcm", 6, 16, 1);
  EXPECT_FALSE(Exists(NumberedPath(output_, 3)));
  EXPECT_NE(printed.find("quorvantel_decode_test.wav: PCM 2 ch"), std::string::npos) << printed;
  EXPECT_NE(printed.find("quorvantel_decode_test-2.wav: PCM 6 ch"), std::string::npos) << printed;
}

// A .vob reaches the filter in its DVD packs, which the filter takes for every format a DVD
// carries; each decodes as ffmpeg decodes it, and so does the first audio stream of a title laid
// out as a disc holds it, among navigation packs, video and a second audio stream.
TEST_F(DecodeCommandTest, AVobOfEachDvdFormatDecodesAsFfmpegDecodesIt) {
  if (!std::getenv(kStreamsFolder)) GTEST_SKIP() << kStreamsFolder << " is not set";
  struct Case {
    const char* name;
    uint16_t channels, bits;
    int64_t tolerance;  // Layer II is our own decoder, the others libavcodec's or exact
  };
  for (const Case& c :
       {Case{"vob_ac3", 6, 16, 1}, Case{"vob_dts", 6, 16, 1}, Case{"vob_mp2", 2, 16, 4},
        Case{"vob_lpcm", 2, 24, 0}, Case{"vob_title", 6, 16, 1}}) {
    const std::string name = c.name;
    const std::wstring vob = StreamsPath((name + ".vob").c_str());
    EXPECT_EQ(RunDecode(L"\"" + vob + L"\" \"" + output_ + L"\""), 0) << name;
    ExpectDecodedAs(output_, name + ".pcm", c.channels, c.bits, c.tolerance);
    EXPECT_FALSE(Exists(NumberedPath(output_, 2))) << name;
    DeleteFileW(output_.c_str());
  }
}

// Output files are numbered in order from the name given, and a run longer than one WAV can hold
// goes on in the next file at a whole block.
TEST(DecodeCommandFiles, RunsAreNumberedAndLongRunsCutAtWholeBlocks) {
  struct Name {
    const wchar_t* path;
    size_t number;
    const wchar_t* expected;
  };
  for (const Name& n : {Name{L"film.wav", 1, L"film.wav"}, Name{L"film.wav", 2, L"film-2.wav"},
                        Name{L"Z:\\a.b\\film", 3, L"Z:\\a.b\\film-3"},
                        Name{L"d/film.x.wav", 12, L"d/film.x-12.wav"}}) {
    EXPECT_EQ(NumberedPath(n.path, n.number), n.expected);
  }
  CMediaType stereo;  // 4-byte blocks
  stereo.majortype = MEDIATYPE_Audio;
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  stereo.SetWaveFormat(format);
  CMediaType six = stereo;
  format.nChannels = 6;
  format.nBlockAlign = 12;
  format.nAvgBytesPerSec = 576000;
  six.SetWaveFormat(format);
  const std::vector<WavPiece> pieces =
      PlanWavFiles(L"out.wav", {{stereo, 0, 40}, {six, 40, 30 * 12}}, 100);
  struct Piece {
    const wchar_t* path;
    uint64_t offset, bytes;
    WORD channels;
  };
  const Piece expected[] = {{L"out.wav", 0, 40, 2},
                            {L"out-2.wav", 40, 96, 6},
                            {L"out-3.wav", 136, 96, 6},
                            {L"out-4.wav", 232, 96, 6},
                            {L"out-5.wav", 328, 72, 6}};
  ASSERT_EQ(pieces.size(), std::size(expected));
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].path, expected[i].path) << i;
    EXPECT_EQ(pieces[i].run.offset, expected[i].offset) << i;
    EXPECT_EQ(pieces[i].run.bytes, expected[i].bytes) << i;
    EXPECT_EQ(ReadWaveFormat(pieces[i].run.type)->nChannels, expected[i].channels) << i;
  }
}

}  // namespace
}  // namespace kelto
