// A save changes the bytes of the file it names and nothing else about it:
// not what kind of file stands there, not who may write it, not its owner,
// group, permissions or other names, and nobody else may read the new bytes
// while they are written.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/binary_format.h"
#include "model/whole_file.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/own_tmpfs.h"
#include "support/file_kinds.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A project whose file takes about `bytes` bytes.
Document projectOf(std::size_t bytes) {
  Document doc;
  std::get<1>(doc).currentInputDirectory = std::string(bytes, 'd');
  return doc;
}

std::string saved(const Document& doc) {
  std::ostringstream out;
  EXPECT_TRUE(BinaryFormat::saveToStream(out, doc));
  return out.str();
}

struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

const bool kRoot = ::geteuid() == 0;

// Ids no account of the system is likely to have; only root gives them out.
constexpr uid_t kOwner = 40001, kMember = 40002, kStranger = 40003;
constexpr gid_t kTeam = 40000, kOwnGroup = 40001, kMemberGroup = 40002, kStrangerGroup = 40003;

constexpr const char* kFailed = "BinaryFormat::saveToFile failed: ";

// What is not a regular file is never put aside for one: a character device
// (here one made as the null device is) is written as it stands, and throws
// the project away as its owner meant; a FIFO, a socket, a block device or a
// folder is refused with a line that says what it is. None of them is
// opened, and nothing is created or renamed beside them.
TEST(ProjectFileSave, WhatIsNotARegularFileIsNeverReplaced) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home", nodes = tmp.path() / "nodes";
  fs::create_directories(home);
  fs::create_directories(nodes);
  const bool devices = makeDeviceNode(nodes / "null", true, 1, 3) && makeDeviceNode(nodes / "disk", false, 7, 250);
  ASSERT_EQ(::mkfifo((nodes / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((nodes / "read fifo").c_str(), 0666), 0);
  // A reader waits on this one: an open for writing would not be refused.
  const int reader = ::open((nodes / "read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const BoundSocket socket(nodes / "socket");
  ASSERT_TRUE(socket.ok());
  fs::create_directories(nodes / "folder");

  struct Case {
    const char* what;
    fs::path node;
    bool linked;
    const char* refusal;  // null: written
    bool needsDevices = false;
  };
  const Case cases[] = {
      {"a link to a device made as the null device", nodes / "null", true, nullptr, true},
      {"a device made as the null device", nodes / "null", false, nullptr, true},
      {"a link to a FIFO", nodes / "fifo", true, "it is a FIFO (a named pipe), not a regular file"},
      {"a FIFO", nodes / "fifo", false, "it is a FIFO (a named pipe), not a regular file"},
      {"a link to a FIFO a reader holds open", nodes / "read fifo", true,
       "it is a FIFO (a named pipe), not a regular file"},
      {"a link to a socket", nodes / "socket", true, "it is a socket, not a regular file"},
      {"a link to a block device", nodes / "disk", true, "it is a block device, not a regular file", true},
      {"a link to a folder", nodes / "folder", true, "it is a directory, not a file"},
  };
  const Document doc = projectOf(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsDevices && !devices) continue;  // only root makes device nodes
    const fs::path target = c.linked ? home / "p.orv" : c.node;
    if (c.linked) fs::create_symlink(c.node, target);
    const struct stat before = statOf(c.node);
    const auto nodesBefore = namesIn(nodes), homeBefore = namesIn(home);
    OpenWatch watch;
    ASSERT_TRUE(watch.watch(c.node));
    LogCapture log;
    EXPECT_EQ(BinaryFormat::saveToFile(target, doc), c.refusal == nullptr);
    const struct stat after = statOf(c.node);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(namesIn(nodes), nodesBefore);
    EXPECT_EQ(namesIn(home), homeBefore);
    if (c.linked) {
      EXPECT_EQ(fs::read_symlink(target), c.node);
    }
    if (c.refusal == nullptr) {
      EXPECT_TRUE(log.matching({"BinaryFormat::"}).empty()) << ::testing::PrintToString(log.allLines());
    } else {
      EXPECT_TRUE(watch.opened().empty()) << "never opened";
      const std::string named = c.linked ? target.string() + " (a link to " + c.node.string() + ")" : target.string();
      EXPECT_EQ(log.matching({"BinaryFormat::"}), std::vector<std::string>{kFailed + named + ": " + c.refusal});
    }
    if (c.linked) fs::remove(target);
  }
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the reader";
  ::close(reader);
}

// As an ordinary user in a folder anyone may write: the rename needs only
// the folder's permission, but a save writes into the file, and is refused
// where the file is not the user's to write. The file stays as it was.
TEST(ProjectFileSave, AnOrdinaryUserCannotSaveOverAFileTheyMayNotWrite) {
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  const fs::path open = tmp.path() / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms(0777));
  const uid_t user = kRoot ? kStranger : ::geteuid();
  const gid_t group = kRoot ? kStrangerGroup : ::getegid();
  struct Case {
    const char* what;
    const char* name;
    unsigned mode;
    bool usersOwn;
    bool refused;
  };
  const Case cases[] = {
      {"the user's own file, made read-only", "read-only.orv", 0444, true, true},
      {"root's file", "roots.orv", 0644, false, true},
      {"the user's own file", "own.orv", 0640, true, false},
  };
  const Document doc = projectOf(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.usersOwn && !kRoot) continue;  // only root makes a file another user's
    const fs::path file = open / c.name;
    writeFile(file, "old project");
    if (kRoot && c.usersOwn) {
      ASSERT_EQ(::chown(file.c_str(), user, group), 0);
    }
    fs::permissions(file, fs::perms(c.mode));
    const struct stat before = statOf(file);
    const auto entriesBefore = namesIn(open);
    const ChildOutcome child = runInChild([&] {
      if (kRoot && !becomeUser(user, group, {})) return 2;
      return BinaryFormat::saveToFile(file, doc) ? 0 : 1;
    });
    ASSERT_NE(child.code, 2) << "cannot become another user";
    EXPECT_EQ(child.code, c.refused ? 1 : 0) << ::testing::PrintToString(child.log);
    const struct stat after = statOf(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(namesIn(open), entriesBefore) << "no temporary left";
    if (c.refused) {
      EXPECT_EQ(readFile(file), "old project");
      EXPECT_EQ(child.log,
                std::vector<std::string>{kFailed + file.string() + ": cannot open it for writing: Permission denied"});
    } else {
      EXPECT_EQ(readFile(file), saved(doc));
    }
  }
}

// On a file system mounted read-only the file is not saved over either.
TEST(ProjectFileSave, AFileOnAReadOnlyFileSystemIsNotSavedOver) {
  TempDir tmp;
  const fs::path disk = tmp.path() / "disk", result = tmp.path() / "result";
  fs::create_directories(disk);
  const ChildOutcome child = runInChild([&] {
    if (!mountOwnTmpfs(disk, 1 << 20)) return 77;
    writeFile(disk / "p.orv", "old project");
    if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    const bool saved = BinaryFormat::saveToFile(disk / "p.orv", projectOf(100));
    std::ofstream(result, std::ios::binary) << saved << readFile(disk / "p.orv") << namesIn(disk).size();
    return 0;
  });
  if (child.code == 77) GTEST_SKIP() << "no file system of its own here";
  ASSERT_TRUE(child.exited) << ::testing::PrintToString(child.log);
  EXPECT_EQ(readFile(result), "0old project1");
  EXPECT_EQ(child.log, std::vector<std::string>{kFailed + (disk / "p.orv").string() +
                                                ": cannot open it for writing: Read-only file system"});
}

// A saved file keeps whose it is and how many names it has. A team's
// project, saved by a member who cannot give a file the owner's name, is
// written in place; root saving a user's private project gives the new file
// the user's owner and group; a file with a second name is written in place
// so both names keep showing the same project.
TEST(ProjectFileSave, ASavedFileKeepsItsOwnerGroupPermissionsAndNames) {
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    unsigned mode;
    unsigned folderMode;
    std::function<int()> becomeSaver;  // 0 where it could
    bool secondName = false;
    bool sameFile = false;  // written in place
  };
  const auto asItself = [] { return 0; };
  const auto asMember = [] { return becomeUser(kMember, kMemberGroup, {kTeam}) ? 0 : 2; };
  std::vector<Case> cases = {
      {"a file of two names", ::geteuid(), ::getegid(), 0640, 0755, asItself, true, true},
  };
  if (kRoot) {
    cases.push_back({"a team's file saved by a member", kOwner, kTeam, 0660, 02770, asMember, false, true});
    cases.push_back({"a user's private file saved by root", kOwner, kOwnGroup, 0600, 0700, asItself, false, false});
    cases.push_back({"a team's file of two names saved by root", kOwner, kTeam, 0664, 02775, asItself, true, true});
  }
  const Document doc = projectOf(5000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = tmp.path() / std::to_string(n++), file = folder / "p.orv", other = folder / "other.orv";
    fs::create_directories(folder);
    writeFile(file, "old project");
    if (c.secondName) fs::create_hard_link(file, other);
    if (kRoot) {
      ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const struct stat before = statOf(file);
    const auto entriesBefore = namesIn(folder);
    const ChildOutcome child = runInChild([&] {
      if (const int failed = c.becomeSaver()) return failed;
      return BinaryFormat::saveToFile(file, doc) ? 0 : 1;
    });
    ASSERT_NE(child.code, 2) << "cannot become another user";
    EXPECT_EQ(child.code, 0) << ::testing::PrintToString(child.log);
    EXPECT_EQ(readFile(file), saved(doc));
    const struct stat after = statOf(file);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    if (c.secondName) {
      EXPECT_EQ(statOf(other).st_ino, after.st_ino);
      EXPECT_EQ(readFile(other), saved(doc));
    }
    EXPECT_EQ(namesIn(folder), entriesBefore) << "no temporary left";
  }
}

// An access list in the form the system keeps it: owner, group and others
// with `perms` each, and one more user.
std::string accessList(uid_t user, unsigned perms) {
  std::string out;
  const auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // version
  const std::uint32_t none = 0xFFFFFFFF;
  const std::uint32_t entries[][3] = {
      {0x01, perms, none}, {0x02, perms, user}, {0x04, perms, none}, {0x10, perms, none}, {0x20, 0, none}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}

std::map<std::string, std::string> attributesOf(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::string names(65536, '\0');
  const ssize_t n = ::llistxattr(p.c_str(), names.data(), names.size());
  EXPECT_GE(n, 0) << p;
  for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(65536, '\0');
    const ssize_t got = ::lgetxattr(p.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(got, 0) << name;
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    out[name] = value;
  }
  return out;
}

// What the file is allowed beyond its permissions is kept too: its access
// list and the attributes users give it; and it is given none it did not
// have, such as the access list its folder hands down to new files.
TEST(ProjectFileSave, ASavedFileKeepsItsAccessListAndAttributes) {
  TempDir tmp;
  const fs::path listed = tmp.path() / "listed", handing = tmp.path() / "handing";
  fs::create_directories(listed);
  fs::create_directories(handing);
  const std::string list = accessList(kStranger, 6);
  writeFile(listed / "p.orv", "old project");
  writeFile(handing / "p.orv", "old project");
  if (::setxattr((listed / "p.orv").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0 ||
      ::setxattr((listed / "p.orv").c_str(), "user.checked-by", "ana", 3, 0) != 0 ||
      ::setxattr(handing.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) != 0)
    GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
  const Document doc = projectOf(100);
  for (const fs::path& folder : {listed, handing}) {
    SCOPED_TRACE(folder.filename());
    const fs::path file = folder / "p.orv";
    const auto before = attributesOf(file);
    const unsigned mode = statOf(file).st_mode & 07777;
    LogCapture log;
    ASSERT_TRUE(BinaryFormat::saveToFile(file, doc)) << ::testing::PrintToString(log.allLines());
    EXPECT_EQ(readFile(file), saved(doc));
    EXPECT_EQ(attributesOf(file), before);
    EXPECT_EQ(statOf(file).st_mode & 07777, mode);
    EXPECT_EQ(namesIn(folder), std::vector<fs::path>{"p.orv"});
  }
}

// The new bytes of a private project are never open to others: its
// temporary is created readable by its owner alone, under any umask, and
// takes the project's permissions only once whole. A save killed midway
// (here by its file-size limit) shows what a reader would have found. A new
// file ends with the permissions an ordinary create gives under the umask.
TEST(ProjectFileSave, NoOneElseCanReadAProjectWhileItIsWritten) {
  TempDir tmp;
  const fs::path file = tmp.path() / "private.orv";
  writeFile(file, "old project");
  fs::permissions(file, fs::perms(0600));
  const Document doc = projectOf(20000);
  const ChildOutcome killed = runInChild([&] {
    ::umask(0);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    BinaryFormat::saveToFile(file, doc);
    return 3;  // not killed: the test cannot show what it is about
  });
  ASSERT_EQ(killed.signal, SIGXFSZ) << killed.code;
  const auto left = namesIn(tmp.path());
  ASSERT_EQ(left.size(), 2u);
  const fs::path temporary = tmp.path() / left[0];
  EXPECT_EQ(statOf(temporary).st_mode & 07777, 0600u) << "mode of the part written";
  EXPECT_EQ(readFile(file), "old project");

  struct Case {
    const char* what;
    fs::path file;
    mode_t umask;
    unsigned mode;
  };
  const Case cases[] = {
      {"the private project saved under umask 000", file, 0, 0600},
      {"a new project under umask 000", tmp.path() / "new.orv", 0, 0666},
      {"a new project under umask 027", tmp.path() / "new027.orv", 027, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome child = runInChild([&] {
      ::umask(c.umask);
      return BinaryFormat::saveToFile(c.file, doc) ? 0 : 1;
    });
    EXPECT_TRUE(child.exited) << ::testing::PrintToString(child.log);
    EXPECT_EQ(statOf(c.file).st_mode & 07777, c.mode);
    EXPECT_EQ(readFile(c.file), saved(doc));
  }
  EXPECT_FALSE(fs::exists(temporary)) << "removed by the next save";
}

// Written in place (a file of two names), the new bytes are given their room
// first: a disk too full for them refuses the save before the file is
// touched, and once there is room the save goes through.
TEST(ProjectFileSave, ADiskTooFullToWriteInPlaceLeavesTheFileAsItWas) {
  TempDir tmp;
  const fs::path disk = tmp.path() / "disk", result = tmp.path() / "result";
  fs::create_directories(disk);
  const std::string old(4096, 'o'), bytes(40960, 'n');
  const ChildOutcome child = runInChild([&] {
    if (!mountOwnTmpfs(disk, 1 << 20)) return 77;
    const fs::path file = disk / "p.orv", other = disk / "other.orv", filler = disk / "filler";
    writeFile(file, old);
    fs::create_hard_link(file, other);
    // Filled, then room left for the temporary (ten pages) but not for it
    // and the file's growth (nine more).
    {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'f');
      while (out.write(block.data(), block.size()) && out.flush()) {
      }
    }
    fs::resize_file(filler, fs::file_size(filler) - 12 * 4096);
    std::ofstream report(result, std::ios::binary);
    WholeFile::Failure failure;
    report << WholeFile::replace(file, bytes, true, failure) << '\n' << failure.text() << '\n';
    report << (readFile(file) == old) << (readFile(other) == old) << namesIn(disk).size() << '\n';
    fs::remove(filler);
    report << WholeFile::replace(file, bytes, true, failure) << (readFile(other) == bytes) << namesIn(disk).size();
    return 0;
  });
  if (child.code == 77) GTEST_SKIP() << "no file system of its own here";
  ASSERT_TRUE(child.exited) << ::testing::PrintToString(child.log);
  EXPECT_EQ(readFile(result), "0\ncannot write it in place: No space left on device\n113\n112");
}

}  // namespace
