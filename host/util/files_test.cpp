/*
 * Tests the bounded readers and the guarded writers against real files in a folder of their own
 * for each test, and the signal cleanup in forked children. Each writer test lays out every kind
 * of entry (regular file, hard link, symbolic links, FIFO, folder and, as root, device nodes),
 * tries to write over each, and then checks the message, that whatever was refused is unchanged,
 * and that no temporary name is left beside it. Tests that raise signals or lower a resource limit
 * run through in_child, so that only the child is ended or limited.
 */
#include "host/util/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests from sharing a
    // folder.
    dir_ = fs::path(::testing::TempDir()) /
           ("sfx_files_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything already under the name is cleared, so names() later sees only what this test made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) const { std::ofstream(at(name), std::ios::binary) << text; }
  std::string text_of(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sorted, so the lists of expected names do not depend on the order the directory gives.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

// Runs `body` in a child process and gives its wait status.
int in_child(const std::function<void()>& body) {
  // The child runs `body` and leaves with _exit, which skips the atexit handlers and buffered
  // output it copied from the test runner. When `body` ends the child itself, by _exit or by a
  // signal, the wait status shows that instead of 0.
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(FilesTest, InputsBeyondTheirLimitStopAtTheLimit) {
  put("exact", std::string(100, 'x'));
  put("over", std::string(101, 'x'));
  // Growing the 101-byte file to 2,000,000,000 bytes proves the reader stops soon after byte 101
  // rather than reading the whole file, which would take far longer.
  ASSERT_EQ(truncate(at("over").c_str(), 2'000'000'000), 0) << "a sparse file costs nothing to make";
  const InputLimit limit{100, "a test input"};

  // Exactly 100 bytes is accepted, so the limit is inclusive, and a regular file reports both its
  // identity and its time.
  auto exact = read_input(at("exact"), limit);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->bytes.size(), 100u);
  EXPECT_TRUE(exact->id && exact->modified);

  auto over = read_input(at("over"), limit);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), at("over") + " is larger than a test input can be (100 bytes)");

  // /dev/zero never ends, so only the bound can stop this read.
  auto endless = read_input("/dev/zero", {3'000'000, "a diskette image"});
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "/dev/zero is larger than a diskette image can be (3000000 bytes)");

  EXPECT_EQ(read_input(dir_.string(), limit).error(), dir_.string() + " is a directory, not a file");
  // Only the prefix is compared, because the system's reason text that follows may differ.
  EXPECT_EQ(read_input(at("missing"), limit).error().rfind("cannot read " + at("missing") + ": ", 0), 0u);
}

// The limit of 16 counts the line end: 15 bytes plus "\n" makes 16 and is accepted, while 16 bytes
// plus "\n" makes 17 and is refused, as are 5000 bytes with no line end. A trailing CR before LF
// is dropped from the text.
TEST_F(FilesTest, FirstLine) {
  struct Case {
    std::string content;
    std::string line;  // empty: an error
    std::string error_part;
  } cases[] = {
      {"Hunter2\nsecond\n", "Hunter2", ""},
      {"Hunter2\r\n", "Hunter2", ""},
      {"no line end", "no line end", ""},
      {std::string(15, 'x') + "\n", std::string(15, 'x'), ""},
      {std::string(16, 'x') + "\n", "", "longer than 16 bytes"},
      {std::string(5000, 'x'), "", "longer than 16 bytes"},
      {"", "", "is empty"},
  };
  for (const Case& c : cases) {
    put("line", c.content);
    auto line = read_first_line(at("line"), 16, "the password file");
    if (c.error_part.empty()) {
      ASSERT_TRUE(line.ok()) << c.content << ": " << line.error();
      EXPECT_EQ(line->text, c.line);
    } else {
      ASSERT_FALSE(line.ok()) << c.content;
      EXPECT_NE(line.error().find(c.error_part), std::string::npos) << line.error();
    }
  }
  EXPECT_EQ(read_first_line(dir_.string(), 16, "the password file").error(), dir_.string() + " is a directory, not a file");
  // A line of zero bytes that never ends must fail once 256 bytes have been read.
  EXPECT_FALSE(read_first_line("/dev/zero", 256, "the password file").ok());
}

// Whatever lies at the output name, it is either a regular file that may be
// written or it is left exactly as it was, and no temporary file stays.
TEST_F(FilesTest, OnlyNewNamesAndRegularFilesAreWritten) {
  const std::vector<uint8_t> data = {'n', 'e', 'w'};
  put("input", "input");
  put("target", "target");
  // The hard link shares the input's device and inode under another name, so refusing it shows the
  // check uses FileId and not the name.
  ASSERT_EQ(link(at("input").c_str(), at("hardlink").c_str()), 0);
  struct stat input_status{};
  ASSERT_EQ(stat(at("input").c_str(), &input_status), 0);
  const FileId input{static_cast<uint64_t>(input_status.st_dev), static_cast<uint64_t>(input_status.st_ino)};
  fs::create_symlink(at("target"), at("symlink"));
  // A dangling link is refused even without --force: its name is not taken to be a new file.
  fs::create_symlink(at("nowhere"), at("dangling"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  fs::create_directory(at("folder"));
  // Creating device nodes needs root; without it the two device cases are skipped.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(at("node").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(at("drive").c_str(), S_IFBLK | 0644, makedev(7, 200)), 0);
  }

  struct Case {
    const char* name;
    bool force;
    const char* error_part;  // nullptr: written
  } cases[] = {
      {"fresh", false, nullptr},
      {"target", false, "exists already; use --force to replace it"},
      {"target", true, nullptr},
      {"input", true, "is an input of this command"},
      {"hardlink", true, "is an input of this command"},
      {"symlink", true, "is a symbolic link"},
      {"dangling", false, "is a symbolic link"},
      {"fifo", true, "is a FIFO"},
      {"folder", true, "is a directory"},
      {"node", true, "is a character device"},
      {"drive", true, "is a block device: real drives are not written by this command"},
      {"nodir/x", true, "cannot write"},
  };
  // The order of cases matters: "target" is first refused without --force, and only then replaced
  // with it.
  for (const Case& c : cases) {
    if (!root && (std::string(c.name) == "node" || std::string(c.name) == "drive")) continue;
    const Status written = write_output(at(c.name), data, OutputRules{c.force, {input}});
    if (!c.error_part) {
      EXPECT_TRUE(written.ok()) << c.name << ": " << written.error();
      EXPECT_EQ(text_of(c.name), "new") << c.name;
    } else {
      ASSERT_FALSE(written.ok()) << c.name;
      EXPECT_NE(written.error().find(c.error_part), std::string::npos) << c.name << ": " << written.error();
      // Every refusal is a single line.
      EXPECT_EQ(written.error().find('\n'), std::string::npos);
    }
  }
  EXPECT_EQ(text_of("input"), "input");
  EXPECT_EQ(fs::read_symlink(at("dangling")), at("nowhere"));
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  if (root) {
    EXPECT_TRUE(fs::is_character_file(at("node")));
    EXPECT_TRUE(fs::is_block_file(at("drive")));
  }
  std::vector<std::string> expected = {"dangling", "fifo", "folder", "fresh", "hardlink", "input", "symlink", "target"};
  if (root) expected = {"dangling", "drive", "fifo", "folder", "fresh", "hardlink", "input", "node", "symlink", "target"};
  // Neither the refused names nor the written ones leave a temporary file behind.
  EXPECT_EQ(names(), expected) << "no temporary file is left";
}

// Outputs inside an opened folder, as `extract --files` writes a diskette's
// files: only a new name or a regular file, whatever the rules allow.
TEST_F(FilesTest, OutputsInAFolderReplaceOnlyRegularFiles) {
  const std::vector<uint8_t> data = {'n', 'e', 'w'};
  put("target", "target");
  put("elsewhere", "elsewhere");
  fs::create_symlink(at("elsewhere"), at("symlink"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  fs::create_directory(at("folder"));
  // The character-device case runs only when root could create the node.
  const bool root = geteuid() == 0 && mknod(at("node").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);

  struct Case {
    const char* name;
    bool force;
    const char* error;  // nullptr: written
  } cases[] = {
      {"fresh", false, nullptr},
      {"target", false, "shown/target exists already; use --force to replace it"},
      {"target", true, nullptr},
      {"symlink", true, "shown/symlink is a symbolic link, not a regular file: left as it is"},
      {"fifo", true, "shown/fifo is a FIFO, not a regular file: left as it is"},
      {"folder", true, "shown/folder is a directory, not a regular file: left as it is"},
      {"node", true, "shown/node is a character device, not a regular file: left as it is"},
      {"..", true, "cannot write shown/..: not a name inside the folder"},
      {"a/b", true, "cannot write shown/a/b: not a name inside the folder"},
  };
  // Each written file must get this modification time; the seconds are compared with st_mtime
  // below.
  const timespec when{804515696, 0};
  for (const Case& c : cases) {
    if (!root && std::string(c.name) == "node") continue;
    const Status written =
        write_output_at(folder, c.name, std::string("shown/") + c.name, data, OutputRules{c.force, {}}, when);
    if (!c.error) {
      EXPECT_TRUE(written.ok()) << c.name << ": " << written.error();
      EXPECT_EQ(text_of(c.name), "new") << c.name;
      struct stat st{};
      ASSERT_EQ(stat(at(c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, when.tv_sec) << c.name;
    } else {
      ASSERT_FALSE(written.ok()) << c.name;
      EXPECT_EQ(written.error(), c.error);
    }
  }
  ::close(folder);
  // The symbolic link is refused and not followed, so the file it points to keeps its text.
  EXPECT_EQ(text_of("elsewhere"), "elsewhere");
  EXPECT_TRUE(fs::is_symlink(at("symlink")));
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  if (root) {
    EXPECT_TRUE(fs::is_character_file(at("node")));
  }
  std::vector<std::string> expected = {"elsewhere", "fifo", "folder", "fresh", "symlink", "target"};
  // "node" sorts after "fresh", the fourth name, so it goes at index 4.
  if (root) expected.insert(expected.begin() + 4, "node");
  EXPECT_EQ(names(), expected) << "no temporary file is left";
}

// The file is replaced with a new one through a rename, yet it must keep its 0600 mode instead of
// getting a default one.
TEST_F(FilesTest, ReplacedFileKeepsItsPermissions) {
  put("target", "old");
  ASSERT_EQ(chmod(at("target").c_str(), 0600), 0);
  ASSERT_TRUE(write_output(at("target"), std::vector<uint8_t>{'x'}, OutputRules{true, {}}).ok());
  EXPECT_EQ(fs::status(at("target")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A full disk, as a file-size limit makes it: the write fails with one line
// and neither the output nor its temporary file is left.
TEST_F(FilesTest, WriteThatCannotCompleteLeavesNothing) {
  const std::string out = at("out");
  const int status = in_child([&] {
    // SIGXFSZ is ignored from here on, so exceeding RLIMIT_FSIZE shows up as the error "File too
    // large" instead of ending the child.
    install_signal_cleanup();
    // 100,000 bytes cannot fit under a 4,096-byte limit, so the write must fail part way through.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Status written = write_output(out, std::vector<uint8_t>(100000, 1), OutputRules{});
    // The exit code tells the parent whether the error had the expected prefix.
    _exit(!written.ok() && written.error().rfind("cannot write " + out + ": File too large", 0) == 0 ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // An empty folder shows that neither the output nor its temporary file remains.
  EXPECT_TRUE(names().empty());
}

TEST_F(FilesTest, SignalRemovesRegisteredFilesAndWritesTheNote) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // The file is made again on each pass, because the previous signal removed it.
    put("temporary", "half");
    const std::string path = at("temporary");
    const std::string note_file = at("note");
    put("inside", "half");
    const std::string folder_path = dir_.string();
    // A private folder registered before the file it holds: the folder goes
    // after every file.
    const std::string private_folder = at("private");
    fs::create_directory(private_folder);
    put("private/image", "half");
    const std::string private_file = at("private/image");
    // The child registers a plain path, a name relative to an opened folder, and a folder
    // registered before the file inside it. It then raises the signal.
    const int status = in_child([&] {
      install_signal_cleanup();
      const int err = ::open(note_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Standard error goes to the note file, so the parent can read what the handler wrote.
      dup2(err, STDERR_FILENO);
      remember_temporary_file(path.c_str());
      remember_temporary_file("inside", ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY));
      remember_temporary_folder(private_folder.c_str());
      remember_temporary_file(private_file.c_str());
      set_signal_note("first\n");
      // The second note replaces the first: only "interrupted\n" may appear in the note file.
      set_signal_note("interrupted\n");
      raise(signal);
      _exit(0);
    });
    // The handler puts back the default action and raises the signal again, so the child ends by
    // the signal and never reaches _exit(0).
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(fs::exists(path)) << signal;
    EXPECT_FALSE(fs::exists(at("inside"))) << "a file named inside an opened folder, " << signal;
    // The folder is removed only because the file inside it was removed first.
    EXPECT_FALSE(fs::exists(private_folder)) << "a temporary folder, " << signal;
    EXPECT_EQ(text_of("note"), "interrupted\n");
  }
}

TEST_F(FilesTest, EndingBySignalCleansUpLikeTheSignal) {
  put("temporary", "half");
  const std::string path = at("temporary");
  const int status = in_child([&] {
    install_signal_cleanup();
    // A slot that was forgotten and then registered again must still arm the path for
    // end_by_signal.
    const int slot = remember_temporary_file(path.c_str());
    forget_temporary_file(slot);
    remember_temporary_file(path.c_str());
    // end_by_signal cleans up the way the handler does and then ends the child by SIGINT itself.
    end_by_signal(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace sfx
