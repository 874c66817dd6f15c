#include "kit/files/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/process/run_end.h"
#include "support/binary_run.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"

namespace {

// Runs `body`; gives the exit code it ended the run with, or -1 when it returned.
int EndCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunEnd& end) {
    return end.exit_code;
  }
  return -1;
}

class DosFiles : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir.path() / name).string(); }

  std::vector<std::string> ReadLines(const std::string& name, size_t buffer_size) {
    TextReader in(buffer_size);
    in.Open(PathOf(name));
    std::vector<std::string> lines;
    while (!in.AtEnd()) lines.push_back(in.ReadLine());
    in.Close();
    return lines;
  }

  // Copies every line of `from` to `to` through CopyLine, as the rewrite does.
  void CopyFile(const std::string& from, const std::string& to, size_t in_buffer = kTextBufferSize,
                size_t out_buffer = kTextBufferSize) {
    TextReader in(in_buffer);
    TextWriter out(out_buffer);
    in.Open(PathOf(from));
    out.Create(PathOf(to));
    while (!in.AtEnd()) CopyLine(in, in.ReadLine(), out);
    in.Close();
    out.Close();
  }

  ScratchDir dir;
  PlatformScope platform;
};

TEST_F(DosFiles, LineRulesAtEveryBufferSize) {
  const std::string nul("a\0b", 3);
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR: a line end, then another
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\r\n\n", {"a", ""}},
      {"last", {"last"}},
      {"x\r\nlast", {"x", "last"}},
      {"", {}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\n\n", {"", ""}},
      {"a\x1A"
       "b\r\n",
       {"a"}},
      {"a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"a\r\n\x1A\r\nmore", {"a"}},
      {"\x1A", {}},
      {"a\r\x1A", {"a"}},
      {nul + "\r\n" + std::string(1, '\0'), {nul, std::string(1, '\0')}},
      // a line end right behind the 255th byte ends that line, even at the end
      {std::string(255, 'a') + "\r\n", {std::string(255, 'a')}},
      {std::string(255, 'a') + "\n", {std::string(255, 'a')}},
      {std::string(255, 'a') + "\x1A", {std::string(255, 'a')}},
      {std::string(256, 'b') + "\r\n", {std::string(255, 'b')}},
  };
  for (size_t buffer : {1, 2, 3, 7, 128, 10240}) {
    for (const auto& c : cases) {
      dir.Write("in.txt", c.bytes);
      EXPECT_EQ(ReadLines("in.txt", buffer), c.lines)
          << "buffer " << buffer << " input " << testing::PrintToString(c.bytes);
    }
  }
}

TEST_F(DosFiles, ReadLineAtTheEndGivesEmptyLines) {
  dir.Write("empty.txt", "");
  TextReader in;
  in.Open(PathOf("empty.txt"));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.ReadLine(), "");
  EXPECT_EQ(in.ReadLine(), "");
  EXPECT_TRUE(in.AtEnd());
  in.Close();
}

TEST_F(DosFiles, LongLineIsLookedAtAs255BytesAndItsRestSkipped) {
  const std::string line(300, 'L');
  for (size_t buffer : {1, 100, 255, 256, 10240}) {
    dir.Write("in.txt", line + "\r\nnext\r\n" + std::string(255, 'e') + "\r\n" +
                            std::string(256, 'f') + "\n" + std::string(255, 'z'));
    EXPECT_EQ(ReadLines("in.txt", buffer),
              (std::vector<std::string>{std::string(255, 'L'), "next", std::string(255, 'e'),
                                        std::string(255, 'f'), std::string(255, 'z')}))
        << "buffer " << buffer;
  }
}

TEST_F(DosFiles, CopyLineCarriesLongLinesWhole) {
  const std::string a(300, 'a'), b(256, 'b'), c(255, 'c'), d(1000, 'd');
  dir.Write("in.txt", a + "\r\n" + b + "\n" + c + "\r" + "short\r\n" + d +
                          "\x1A"
                          "junk");
  for (size_t buffer : {1, 3, 128, 10240}) {
    CopyFile("in.txt", "out.txt", buffer, buffer);
    EXPECT_EQ(dir.Read("out.txt"), a + "\r\n" + b + "\r\n" + c + "\r\nshort\r\n" + d + "\r\n")
        << "buffer " << buffer;
  }
  dir.Write("in.txt", c + "\r\n");
  CopyFile("in.txt", "out.txt");
  EXPECT_EQ(dir.Read("out.txt"), c + "\r\n");
}

// The rewrite's copy: every line through CopyLine, then CopyTail.
TEST_F(DosFiles, CopyTailKeepsTheBytesBehindTheEndOfText) {
  const std::string nul(1, '\0');
  std::string big;
  for (int i = 0; big.size() < 50000; ++i) big += "\x1A\r" + nul + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string copy;
  } cases[] = {
      {"no end-of-text byte", "a\r\nb", "a\r\nb\r\n"},
      {"in the middle of a line",
       "a\r\nb\x1A"
       "c\r\n",
       "a\r\nb\r\n\x1A"
       "c\r\n"},
      {"at a line start", "a\r\n\x1A\r\nmore", "a\r\n\x1A\r\nmore"},
      {"after a CR", "a\r\x1A\n", "a\r\n\x1A\n"},
      {"first byte",
       "\x1A"
       "a\r\n",
       "\x1A"
       "a\r\n"},
      {"last byte, dropped", "a\r\nb\x1A", "a\r\nb\r\n"},
      {"last byte at a line start, dropped", "a\r\n\x1A", "a\r\n"},
      {"alone, dropped", "\x1A", ""},
      {"two of them", "a\x1A\x1A", "a\r\n\x1A\x1A"},
      {"behind a long line", std::string(300, 'L') + "\x1A" + nul,
       std::string(300, 'L') + "\r\n\x1A" + nul},
      {"right behind 255 bytes",
       std::string(255, 'L') + "\x1A"
                               "z",
       std::string(255, 'L') + "\r\n\x1A"
                               "z"},
      {"a large tail", "a\r\n" + big, "a\r\n" + big},
  };
  for (size_t buffer : {1, 2, 3, 7, 128, 10240}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
      dir.Write("in.txt", c.bytes);
      TextReader in(buffer);
      TextWriter out(buffer);
      in.Open(PathOf("in.txt"));
      out.Create(PathOf("out.txt"));
      while (!in.AtEnd()) CopyLine(in, in.ReadLine(), out);
      in.CopyTail(out);
      in.CopyTail(out);  // the tail is written once
      EXPECT_TRUE(in.AtEnd());
      in.Close();
      out.Close();
      EXPECT_TRUE(dir.Read("out.txt") == c.copy)
          << testing::PrintToString(dir.Read("out.txt").substr(0, 80));
    }
  }
}

TEST_F(DosFiles, CopyRestOfLineWritesOnlyTheRestAndAtEndDropsIt) {
  dir.Write("in.txt",
            std::string(255, 'h') + "REST\r\n" + std::string(255, 'g') + "DROPPED\r\nnext\r\n");
  TextReader in;
  TextWriter out;
  in.Open(PathOf("in.txt"));
  out.Create(PathOf("out.txt"));
  EXPECT_EQ(in.ReadLine(), std::string(255, 'h'));
  in.CopyRestOfLine(out);
  in.CopyRestOfLine(out);  // nothing pending any more
  EXPECT_EQ(in.ReadLine(), std::string(255, 'g'));
  EXPECT_FALSE(in.AtEnd());
  in.CopyRestOfLine(out);  // AtEnd has dropped the rest
  EXPECT_EQ(in.ReadLine(), "next");
  EXPECT_TRUE(in.AtEnd());
  in.Close();
  out.Close();
  EXPECT_EQ(dir.Read("out.txt"), "REST");
}

TEST_F(DosFiles, HugeLineRoundTripsThroughBoundedBuffers) {
  std::string huge(5 * 1024 * 1024, 'x');
  for (size_t i = 0; i < huge.size(); i += 4099) huge[i] = static_cast<char>('A' + i % 23);
  dir.Write("in.txt", "first\r\n" + huge + "\r\nlast");
  FaultyFilesScope faulty;
  CopyFile("in.txt", "out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "first\r\n" + huge + "\r\nlast\r\n");
  size_t largest = 0;
  for (const auto& r : faulty.files.Log()) {
    if (r.op == FileOp::kRead || r.op == FileOp::kWrite) largest = std::max(largest, r.size);
  }
  EXPECT_LE(largest, kTextBufferSize);  // the line was streamed, never held whole
}

TEST_F(DosFiles, WriterEndsLinesWithCrLfAndFlushesOnClose) {
  for (size_t buffer : {1, 2, 5, 128}) {
    TextWriter out(buffer);
    out.Create(PathOf("out.txt"));
    out.WriteLine("one");
    out.Write("tw");
    out.Write("o");
    out.WriteLine("");
    out.WriteLine(std::string("\0\x1A", 2));
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(dir.Read("out.txt"), std::string("one\r\ntwo\r\n\0\x1A\r\n", 14)) << buffer;
  }
}

TEST_F(DosFiles, WriterDestructorClosesWithoutFlushingAndDeletesNothing) {
  {
    TextWriter out;
    out.Create(PathOf("out.txt"));
    out.WriteLine("held in the buffer");
  }
  ASSERT_TRUE(dir.Exists("out.txt"));
  EXPECT_EQ(dir.Read("out.txt"), "");
}

TEST_F(DosFiles, CreateTruncatesAndKeepsAnExistingRealName) {
  dir.Write("Part1.TXT", "old text");
  TextWriter out;
  out.Create(PathOf("PART1.txt"));
  EXPECT_EQ(out.Name(), PathOf("Part1.TXT"));
  out.WriteLine("new");
  out.Close();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Part1.TXT"});
  EXPECT_EQ(dir.Read("Part1.TXT"), "new\r\n");
}

TEST_F(DosFiles, ReaderFindsTheFileWithoutRegardToCase) {
  dir.Write("help/SHAPES.TXT", "shape\r\n");
  TextReader in;
  in.Open(dir.path().string() + "\\HELP\\shapes.txt");
  EXPECT_EQ(in.Name(), PathOf("help/SHAPES.TXT"));
  EXPECT_EQ(in.ReadLine(), "shape");
  in.Close();
}

// Only a regular file is read: a FIFO without a writer gives no wait, a
// device no endless stream, and nothing is read from either.
TEST_F(DosFiles, ReaderOpensOnlyRegularFiles) {
  ASSERT_EQ(mkfifo(PathOf("pipe.txt").c_str(), 0600), 0);
  dir.Write("help/x.txt", "x");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = PathOf("sock.txt");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string names[] = {PathOf("PIPE.TXT"), PathOf("help"), sock_path, "/dev/zero",
                               "/dev/null"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TextReader in;
    EXPECT_FALSE(in.OpenIfRegular(name));
    EXPECT_FALSE(in.IsOpen());
    platform.display.run_time_error.clear();
    EXPECT_EQ(EndCodeOf([&] { in.Open(name); }), kDosAccessDenied);
    EXPECT_EQ(platform.display.run_time_error,
              "Runtime error 5 (file access denied) opening \"" + name + "\".");
  }
  close(sock);
  // Standard input as a pipe: refused without waiting for its writer.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(dup2(pipe_fds[0], STDIN_FILENO), STDIN_FILENO);
  {
    TextReader in;
    EXPECT_FALSE(in.OpenIfRegular("/dev/stdin"));
  }
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  // A FIFO that a writer holds open is refused all the same, and keeps its bytes.
  const int writer = open(PathOf("pipe.txt").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "line\r\n", 6), 6);
  TextReader in;
  EXPECT_FALSE(in.OpenIfRegular(PathOf("pipe.txt")));
  char buffer[16];
  EXPECT_EQ(read(writer, buffer, sizeof buffer), 6);
  close(writer);

  dir.Write("plain.txt", "a\r\nb");
  ForgetDirectoryListings();  // made behind the kit's back
  ASSERT_TRUE(in.OpenIfRegular(PathOf("PLAIN.TXT")));
  EXPECT_EQ(in.ReadLine(), "a");
  EXPECT_EQ(in.ReadLine(), "b");
  in.Close();
}

TEST_F(DosFiles, DeleteAndReplace) {
  dir.Write("Gone.txt", "x");
  DeleteFile(PathOf("GONE.TXT"));
  EXPECT_FALSE(dir.Exists("Gone.txt"));

  dir.Write("Part1.TXT", "old\r\n");
  ASSERT_EQ(chmod(PathOf("Part1.TXT").c_str(), 0640), 0);
  // Made behind the kit's back after it read the directory for GONE.TXT.
  ForgetDirectoryListings();
  TextWriter work;
  work.Create(PathOf("ADDREFS$.$$$"), FileAccess::kPrivate);
  work.WriteLine("new");
  struct stat st;
  ASSERT_EQ(stat(PathOf("ADDREFS$.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a work file is private while it is written";
  work.CloseForReplacing(PathOf("part1.txt"));
  ReplaceFile(PathOf("ADDREFS$.$$$"), PathOf("part1.txt"));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Part1.TXT"});
  EXPECT_EQ(dir.Read("Part1.TXT"), "new\r\n");
  ASSERT_EQ(stat(PathOf("Part1.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file without write permission is read-only as DOS sees it, even to root:
// it is neither replaced, truncated nor deleted, and stays as it was.
TEST_F(DosFiles, ReadOnlyFileIsAccessDenied) {
  dir.Write("LOCKED.TXT", "old\r\n");
  ASSERT_EQ(chmod(PathOf("LOCKED.TXT").c_str(), 0444), 0);
  dir.Write("ADDREFS$.$$$", "new\r\n");
  PlatformScope platform;
  EXPECT_EQ(EndCodeOf([&] { ReplaceFile(PathOf("ADDREFS$.$$$"), PathOf("locked.txt")); }),
            kDosAccessDenied);
  EXPECT_EQ(EndCodeOf([&] { DeleteFile(PathOf("LOCKED.TXT")); }), kDosAccessDenied);
  EXPECT_EQ(dir.Read("LOCKED.TXT"), "old\r\n");
  EXPECT_EQ(dir.Read("ADDREFS$.$$$"), "new\r\n");
}

// Create always makes a new file: one of any mode under the name is removed first, and a
// file that shared its inode keeps its text.
TEST_F(DosFiles, CreateMakesANewFileInThePlaceOfAnyOld) {
  dir.Write("OLD.TXT", "old\r\n");
  ASSERT_EQ(chmod(PathOf("OLD.TXT").c_str(), 0444), 0);
  std::filesystem::create_hard_link(PathOf("OLD.TXT"), PathOf("OTHER.TXT"));
  PlatformScope platform;
  TextWriter out;
  out.Create(PathOf("old.txt"));
  out.WriteLine("new");
  out.Close();
  EXPECT_EQ(dir.Read("OLD.TXT"), "new\r\n");
  EXPECT_EQ(dir.Read("OTHER.TXT"), "old\r\n");
  struct stat st;
  ASSERT_EQ(stat(PathOf("OLD.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(DosFiles, ReplaceOfAMissingTargetGivesTheNewName) {
  dir.Write("new.$$$", "text");
  ReplaceFile(PathOf("new.$$$"), PathOf("Fresh.TXT"));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Fresh.TXT"});
}

TEST_F(DosFiles, FailuresEndTheRunWithTheDosNumber) {
  dir.Write("sub/file.txt", "x");
  const std::string root = dir.path().string();
  struct Case {
    const char* what;
    std::function<void()> act;
    int number;
    std::string report;
  } cases[] = {
      {"open missing", [&] { TextReader().Open(root + "/missing.txt"); }, 2,
       "Runtime error 2 (file not found) opening \"" + root + "/missing.txt\"."},
      {"open in missing directory", [&] { TextReader().Open(root + "\\nodir\\a.txt"); }, 3,
       "Runtime error 3 (path not found) opening \"" + root + "\\nodir\\a.txt\"."},
      {"open a directory", [&] { TextReader().Open(root + "/sub"); }, 5,
       "Runtime error 5 (file access denied) opening \"" + root + "/sub\"."},
      {"open through a file", [&] { TextReader().Open(root + "/sub/file.txt/x"); }, 3,
       "Runtime error 3 (path not found) opening \"" + root + "/sub/file.txt/x\"."},
      {"open empty name", [&] { TextReader().Open(""); }, 2,
       "Runtime error 2 (file not found) opening \"\"."},
      {"create in missing directory", [&] { TextWriter().Create(root + "/nodir/a.txt"); }, 3,
       "Runtime error 3 (path not found) creating \"" + root + "/nodir/a.txt\"."},
      {"create over a directory", [&] { TextWriter().Create(root + "/SUB"); }, 5,
       "Runtime error 5 (file access denied) creating \"" + root + "/SUB\"."},
      {"create over a device", [&] { TextWriter().Create("/dev/full"); }, 5,
       "Runtime error 5 (file access denied) creating \"/dev/full\"."},
      {"delete missing", [&] { DeleteFile(root + "/missing.txt"); }, 2,
       "Runtime error 2 (file not found) deleting \"" + root + "/missing.txt\"."},
      {"delete a directory", [&] { DeleteFile(root + "/sub"); }, 5,
       "Runtime error 5 (file access denied) deleting \"" + root + "/sub\"."},
      {"replace with a missing file",
       [&] { ReplaceFile(root + "/none.$$$", root + "/sub/file.txt"); }, 2,
       "Runtime error 2 (file not found) renaming \"" + root + "/none.$$$\" to \"" + root +
           "/sub/file.txt\"."},
      {"read a closed reader", [&] { TextReader().ReadLine(); }, 104,
       "Runtime error 104 (file not open for input) reading \"\"."},
      {"write a closed writer", [&] { TextWriter().WriteLine("x"); }, 105,
       "Runtime error 105 (file not open for output) writing \"\"."},
      {"close twice",
       [&] {
         TextWriter out;
         out.Create(root + "/twice.txt");
         out.Close();
         out.Close();
       },
       103, "Runtime error 103 (file not open) closing \"" + root + "/twice.txt\"."},
  };
  for (const auto& c : cases) {
    platform.display.run_time_error.clear();
    EXPECT_EQ(EndCodeOf(c.act), c.number) << c.what;
    EXPECT_EQ(platform.display.run_time_error, c.report) << c.what;
  }
  EXPECT_EQ(dir.Read("sub/file.txt"), "x");
}

TEST_F(DosFiles, CreatingInAReadOnlyDirectoryIsAccessDenied) {
  dir.Write("ro/keep.txt", "x");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(PathOf("ro").c_str(), 0555), 0);
  // Root writes anywhere, so the attempt is made by an unprivileged child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    int code = EndCodeOf([&] { TextWriter().Create(PathOf("ro/new.txt")); });
    bool reported = platform.display.run_time_error.find("creating") != std::string::npos;
    _exit(reported ? code : 91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_FALSE(dir.Exists("ro/new.txt"));
}

TEST_F(DosFiles, ReplaceAcrossFileSystemsIsNotSameDevice) {
  struct stat here, shm;
  if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  char pattern[] = "/dev/shm/torvanel-kit.XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  dir.Write("target.txt", "old");
  int code = EndCodeOf([&] { ReplaceFile(pattern, PathOf("target.txt")); });
  struct stat st;
  bool from_still_there = stat(pattern, &st) == 0;
  unlink(pattern);
  EXPECT_EQ(code, 17);
  EXPECT_TRUE(from_still_there);
  EXPECT_EQ(dir.Read("target.txt"), "old");
}

TEST_F(DosFiles, ReadingADirectoryHandleFailsCleanly) {
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  char buffer[64];
  size_t got = 99;
  EXPECT_EQ(PosixFileSystem().Read(fd, buffer, sizeof buffer, &got), kDosAccessDenied);
  EXPECT_EQ(got, 0u);
  close(fd);
}

// The rewrite of one file as the program does it: copy through a work file,
// close both, put the work file in the original's place.
void RewriteThroughWorkFile(const std::string& source, const std::string& work) {
  TextReader in(16);
  TextWriter out(16);
  in.Open(source);
  out.Create(work);
  while (!in.AtEnd()) CopyLine(in, in.ReadLine(), out);
  in.Close();
  out.Close();
  ReplaceFile(work, source);
}

TEST_F(DosFiles, EveryFailingOperationEndsTheRunAndLosesNoFile) {
  std::string original;
  for (int i = 0; i < 6; ++i) original += "line " + std::to_string(i) + "\n";
  const std::string rewritten = [&] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }();
  bool completed = false;
  for (long n = 1; n < 200 && !completed; ++n) {
    dir.Write("Help.txt", original);
    platform.display.run_time_error.clear();
    FaultyFilesScope faulty;
    faulty.files.FailOperation(n, 100 + static_cast<int>(n % 3));
    int code = EndCodeOf([&] { RewriteThroughWorkFile(PathOf("HELP.TXT"), PathOf("WORK.$$$")); });
    if (faulty.files.FirstFailure() == 0) {
      completed = true;
      EXPECT_EQ(code, -1);
      EXPECT_EQ(dir.Read("Help.txt"), rewritten);
      EXPECT_FALSE(dir.Exists("WORK.$$$"));
      continue;
    }
    EXPECT_EQ(code, 100 + n % 3) << "operation " << n;
    EXPECT_NE(platform.display.run_time_error.find("Runtime error " + std::to_string(code)),
              std::string::npos)
        << "operation " << n;
    // After the failure only the handles still open are released.
    for (const auto& r : faulty.files.AfterFailure()) {
      EXPECT_EQ(r.op, FileOp::kClose) << "operation " << n << " went on with " << r.path;
    }
    // Either the original or its complete rewrite is in place.
    std::string now = dir.Read("Help.txt");
    EXPECT_TRUE(now == original || now == rewritten) << "operation " << n << ": " << now;
  }
  EXPECT_TRUE(completed);
}

TEST_F(DosFiles, FullDiskPartwayLeavesTheOriginalInPlace) {
  dir.Write("Help.txt", std::string(5000, 'h') + "\r\n");
  FaultyFilesScope faulty;
  faulty.files.FailWritesAfter(1000);
  EXPECT_EQ(EndCodeOf([&] { RewriteThroughWorkFile(PathOf("Help.txt"), PathOf("WORK.$$$")); }),
            101);
  EXPECT_EQ(platform.display.run_time_error,
            "Runtime error 101 (disk write error) writing \"" + PathOf("WORK.$$$") + "\".");
  EXPECT_EQ(dir.Read("Help.txt"), std::string(5000, 'h') + "\r\n");
  EXPECT_EQ(dir.Read("WORK.$$$"), std::string(1000, 'h'));
  EXPECT_EQ(faulty.files.Count(FileOp::kReplace), 0);
  EXPECT_EQ(faulty.files.Count(FileOp::kRemove), 0);
}

}  // namespace

// The block copier against the line-by-line rules: random texts made of long
// and short lines, every kind of line end, 0x1A tails and lines that the
// stop tests pick, copied through readers whose blocks end at every kind of
// place. Both must write the same bytes and stop at the same lines.
class BlockCopier : public DosFiles {
 protected:
  static bool StopAtTopic(std::string_view head) { return head.substr(0, 6) == "!TOPIC"; }
  static bool StopAtTitleOrTopic(std::string_view head) {
    return (!head.empty() && head[0] == '\x02') || StopAtTopic(head);
  }
  static bool StopAtComment(std::string_view head) {
    return (!head.empty() && head[0] == ';') || StopAtTopic(head) ||
           head.substr(0, 17) == "Text Reference: \x02";
  }

  bool narrow_ = false;

  // Copies `name` as the rewrite does: stretches of lines up to a stop, the
  // stop line itself (or, every third stop, only its head, dropping its
  // rest), then the tail. Gives the bytes written and a log of what the
  // copier told on the way.
  // With `by_first_byte`, the copier is told the bytes each stop line begins
  // with, and passes other lines without the test. With `through`, a stop
  // line that is copied whole is copied by CopyLinesThrough, and some copies
  // follow a LookAhead.
  std::pair<std::string, std::string> Copy(const std::string& name, size_t buffer, bool block,
                                           bool by_first_byte = false, bool through = false) {
    constexpr LineHeadTest kTests[] = {StopAtTopic, StopAtTitleOrTopic, StopAtComment};
    static const LineStops kStops[] = {kTests[0], kTests[1], kTests[2]};
    static const LineStops kStopsByFirstByte[] = {
        {kTests[0], "!"}, {kTests[1], "!\x02"}, {kTests[2], ";!T"}};
    TextReader in(buffer);
    TextWriter out(buffer);
    in.Open(PathOf(name));
    out.Create(PathOf("out.txt"));
    std::string log;
    std::string line;
    const LineStops* const table = by_first_byte ? kStopsByFirstByte : kStops;
    for (size_t round = 0;; ++round) {
      CopiedLines copied;
      const LineStops& stops = table[round % 3];
      const bool whole = round % 3 != 2;
      // A scan ahead with the stops of this copy, or with others (which
      // this copy must not take for its own), or with the comment stops for
      // a copy with them or with the topic stops (each a topic stop too).
      if (block && through && round % 4 < 2) in.LookAhead(table[(round + round % 4) % 3]);
      if (block && through && round % 4 == 2) in.LookAhead(table[2], &table[0]);
      const bool found = !block             ? CopyLinesOneByOne(in, out, stops.test, line, &copied)
                         : through && whole ? in.CopyLinesThrough(out, stops, line, &copied)
                                            : in.CopyLinesUntil(out, stops, line, &copied);
      log += copied.any ? (copied.last_empty ? "E" : "L") : "-";
      if (!found) {
        log += "[" + copied.last_head + "]";
        break;
      }
      log += "<" + line + ">";
      if (!whole) {
        out.WriteLine(line);
      } else if (!(block && through)) {
        CopyLine(in, line, out);
      }
      if (in.AtEnd()) break;
    }
    log += in.AtEnd() ? "$" : "?";
    in.CopyTail(out);
    in.Close();
    out.Close();
    return {dir.Read("out.txt"), log};
  }

  // A text of `lines` random lines made of the pieces the stop tests look
  // at, every kind of line end (with `mostly_crlf`, CR LF for most lines, as
  // the copier's fast paths want), some lines going on for up to `long_run`
  // bytes behind their head, and sometimes a 0x1A tail.
  static std::string RandomText(uint32_t& seed, uint32_t lines, uint32_t long_run,
                                bool mostly_crlf = false) {
    const char* const kPieces[] = {"!TOPIC 12 Name",
                                   "\x02Title\x05Obj\x05",
                                   ";",
                                   "; note",
                                   "Text Reference: \x02Volume 1, page 2-3\x02",
                                   "!TOPI",
                                   "plain text",
                                   "",
                                   "\x1A"};
    const char* const kEnds[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n", ""};
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    std::string text;
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t kind = next(12);
      if (kind < 9) {
        text += kPieces[kind];
        // Some lines go on far behind their head, across several blocks.
        if (next(4) == 0) text += std::string(next(3) == 0 ? 300 + next(long_run) : next(80), 'x');
      } else {
        text += std::string(next(200), static_cast<char>('a' + next(26)));
      }
      text += mostly_crlf && next(8) != 0 ? kEnds[0] : kEnds[next(6)];
    }
    if (next(3) == 0) text += "\x1A" + std::string(next(100), 't');
    return text;
  }

  // Copies `in.txt` through the block copier with each buffer size, with and
  // without the stops' first bytes, against the line-by-line copy on a file
  // system that writes every buffer at once (the faulty one, failing
  // nothing, over the real one, which writes large ones on a helper thread).
  void ExpectCopiesAlike(const std::vector<size_t>& buffers, const std::string& what) {
    std::pair<std::string, std::string> expected;
    {
      FaultyFilesScope plain;
      expected = Copy("in.txt", 10240, false);
    }
    // Every other text with the 16-byte scans.
    narrow_ = !narrow_;
    const NarrowLineScansForTesting scans(narrow_);
    for (size_t buffer : buffers) {
      for (bool by_first_byte : {false, true}) {
        for (bool through : {false, true}) {
          const auto got = Copy("in.txt", buffer, true, by_first_byte, through);
          ASSERT_EQ(got.first, expected.first)
              << what << ", buffer " << buffer << ", by first byte " << by_first_byte
              << ", through " << through;
          ASSERT_EQ(got.second, expected.second)
              << what << ", buffer " << buffer << ", by first byte " << by_first_byte
              << ", through " << through;
        }
      }
    }
  }
};

TEST_F(BlockCopier, WritesWhatTheLineByLineCopyWrites) {
  uint32_t seed = 12345;
  for (int trial = 0; trial < 300; ++trial) {
    dir.Write("in.txt", RandomText(seed, 1 + seed % 40, 3000));
    ExpectCopiesAlike({64, 65, 70, 97, 128, 333, 4096, 1 << 20}, "trial " + std::to_string(trial));
  }
}

// Texts of mostly CR LF lines, which the block scans and LookAhead pass
// many at a time.
TEST_F(BlockCopier, PassesRunsOfCrLfLinesAsTheLineByLineCopy) {
  uint32_t seed = 4711;
  for (int trial = 0; trial < 150; ++trial) {
    dir.Write("in.txt", RandomText(seed, 1 + seed % 60, 600, true));
    ExpectCopiesAlike({64, 97, 333, 4096}, "trial " + std::to_string(trial));
  }
}

// Buffers large enough that each full one is written while the copier
// fills the next.
TEST_F(BlockCopier, WritingBehindChangesNoByte) {
  uint32_t seed = 777;
  for (int trial = 0; trial < 4; ++trial) {
    // About 1 MB each: many lines, or a few of which some run on for long.
    dir.Write("in.txt",
              trial % 2 == 0 ? RandomText(seed, 5000, 3000) : RandomText(seed, 100, 300000));
    ExpectCopiesAlike({64 << 10, 70001, 1 << 20}, "trial " + std::to_string(trial));
  }
}

TEST_F(BlockCopier, CarriesALineLongerThanTheBufferAndKeepsItsHead) {
  const std::string long_line = "\x02" + std::string(5000, 'h');
  dir.Write("in.txt", "a\r\n" + long_line + "\r\n");
  for (size_t buffer : {64, 100, 4096}) {
    TextReader in(buffer);
    TextWriter out(buffer);
    in.Open(PathOf("in.txt"));
    out.Create(PathOf("out.txt"));
    std::string line;
    CopiedLines copied;
    EXPECT_FALSE(in.CopyLinesUntil(out, StopAtTopic, line, &copied));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(copied.last_head, long_line.substr(0, 255)) << "buffer " << buffer;
    EXPECT_FALSE(copied.last_empty);
    in.Close();
    out.Close();
    EXPECT_EQ(dir.Read("out.txt"), "a\r\n" + long_line + "\r\n") << "buffer " << buffer;
  }
}

// NextLine against the ReadLine loop on random texts whose lines end around
// the 255th byte and whose blocks end everywhere, also in files of many
// blocks of the sizes the program reads.
TEST_F(DosFiles, NextLineGivesWhatReadLineGives) {
  const char* const kEnds[] = {"\r\n", "\r", "\n", "\n\r", ""};
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto text_of = [&](uint32_t lines) {
    std::string text;
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t size = next(2) == 0 ? 250 + next(10) : next(600);
      text += std::string(size, static_cast<char>('a' + next(26)));
      text += kEnds[next(5)];
    }
    if (next(3) == 0) {
      text += '\x1A';
      text.append(next(20), 't');
    }
    return text;
  };
  auto expect_alike = [&](const std::vector<size_t>& buffers, const std::string& what) {
    const std::vector<std::string> expected = ReadLines("in.txt", 10240);
    for (size_t buffer : buffers) {
      TextReader in(buffer);
      in.Open(PathOf("in.txt"));
      std::vector<std::string> got;
      std::string_view line;
      while (in.NextLine(&line)) got.emplace_back(line);
      EXPECT_TRUE(in.AtEnd());
      in.Close();
      ASSERT_EQ(got, expected) << what << ", buffer " << buffer;
    }
  };
  for (int trial = 0; trial < 200; ++trial) {
    dir.Write("in.txt", text_of(1 + next(30)));
    expect_alike({100, 511, 512, 513, 700, 4096}, "trial " + std::to_string(trial));
  }
  for (int trial = 0; trial < 3; ++trial) {
    dir.Write("in.txt", text_of(4000));
    expect_alike({64 << 10, 70001, 1 << 20}, "large trial " + std::to_string(trial));
  }
}
