// The decode command's Windows half, run as a user runs it: one process, its exit code, its file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/graph/graph_harness.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

constexpr DWORD kTimeoutMs = 60000;
constexpr size_t kWavHeaderBytes = 44;  // RIFF, fmt with a 16-byte PCM block, data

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

// Runs the command with `arguments`; its exit code, or -1 when it did not finish.
long RunDecode(const std::wstring& arguments) {
  std::wstring line = L"\"" + Folder(true) + L"quorvantel-decode.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -2;
  }
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, kTimeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class DecodeCommandTest : public GraphTest {
 protected:
  void TearDown() override {
    DeleteFileW(output_.c_str());
    DeleteFileW(input_.c_str());
    GraphTest::TearDown();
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

}  // namespace
}  // namespace kelto
