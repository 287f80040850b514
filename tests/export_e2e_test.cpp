// A whole export with every option on, read back by a small reader of its
// own: nothing here uses the writer's code to read what the writer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/exporter_task.h"
#include "model/binary_format.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/own_tmpfs.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/undecodable_pictures.h"

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;

// RFC 4180 reading with ";" between cells: a quoted cell may hold ";", line
// breaks and doubled quotes.
std::vector<Row> parseCsv(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    if (c == '"' && cell.empty()) {
      quoted = any = true;
    } else if (c == ';') {
      row.push_back(cell);
      cell.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(cell);
      rows.push_back(row);
      row.clear();
      cell.clear();
      any = false;
    } else {
      EXPECT_NE(c, '\r');
      cell += c;
      any = true;
    }
  }
  EXPECT_FALSE(any) << "the last line ends with a line break";
  return rows;
}

const std::string kBom = "\xEF\xBB\xBF";

std::string bodyOf(const fs::path& p, bool bom) {
  std::ifstream in(p, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const bool has = text.rfind(kBom, 0) == 0;
  EXPECT_EQ(has, bom) << p;
  return has ? text.substr(3) : text;
}

struct Table {
  Row header;
  std::vector<Row> rows;
  std::size_t col(const std::string& key) const {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == key) return i;
    ADD_FAILURE() << "no column " << key;
    return 0;
  }
};

Table readTable(const fs::path& p, bool bom) {
  auto rows = parseCsv(bodyOf(p, bom));
  Table t;
  if (rows.empty()) {
    ADD_FAILURE() << "no header in " << p;
    return t;
  }
  t.header = rows.front();
  t.rows.assign(rows.begin() + 1, rows.end());
  return t;
}

TEST(ExportEndToEnd, EveryOptionOnReadsBackConsistently) {
  TempDir tmp;
  const fs::path in = tmp.path() / "in", out = tmp.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  Document doc;
  ETMap& map = std::get<0>(doc);
  const auto image = [&](const std::string& name, int w, int h) -> ImageAnnotations& {
    cv::Mat m(h, w, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::imwrite((in / name).string(), m);
    return map[in / name];
  };
  {
    auto& a = image("field;one.png", 320, 240);
    std::get<kSelections>(a).emplace_back(glm::vec2(10, 20), glm::vec2(60, 40), Labels{"kot", "pies"});
    std::get<kSelections>(a).emplace_back(glm::vec2(280, 200), glm::vec2(80, 80), Labels{"a;b \"c\""});
    std::get<kSelections>(a).emplace_back(glm::vec2(50, 50), glm::vec2(30, 10), Labels{});
    std::get<kRatios>(a).emplace_back(
        std::vector<Segment>{{glm::vec2(1, 2), glm::vec2(3, 4)}, {glm::vec2(5, 6), glm::vec2(7, 8)}}, Labels{"kot"});
    std::get<kRatios>(a).emplace_back(std::vector<Segment>{{glm::vec2(1, 2), glm::vec2(3, 4)},
                                                           {glm::vec2(5, 6), glm::vec2(7, 8)},
                                                           {glm::vec2(9, 9), glm::vec2(0, 0)}},
                                      Labels{"pies"});
    std::get<kPolygons>(a).emplace_back(std::vector<glm::vec2>{{1, 1}, {50, 1}, {50, 50}, {1, 50}}, Labels{"wilk"});
  }
  {
    auto& b = image("forest.jpg", 200, 300);
    std::get<kSelections>(b).emplace_back(glm::vec2(-20, -10), glm::vec2(50, 90), Labels{"wilk"});
    std::get<kVectors>(b).emplace_back(Segment{glm::vec2(10, 10), glm::vec2(20, 30)}, Labels{"kot"});
    std::get<kPoints>(b).emplace_back(glm::vec2(7, 9), Labels{"pies", "wilk"});
    std::get<kPolygons>(b).emplace_back(std::vector<glm::vec2>{{1, 1}, {9, 1}, {5, 5}}, Labels{});
  }
  {
    auto& c = image("forest.png", 150, 150);
    std::get<kSelections>(c).emplace_back(glm::vec2(30, 30), glm::vec2(40, 40), Labels{"ptak"});
  }

  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = out;
  setPrefix(cfg, "set");
  cfg.outputResolution[0] = 96;
  cfg.outputResolution[1] = 64;
  cfg.anglesRepeat = 2;
  cfg.anglesCount = 3;
  cfg.angleMode = 1;
  cfg.angleDeviation = 50;
  cfg.augmentationRepeat = 2;
  cfg.randomRectangleColors = true;
  cfg.fileIndexMode = 1;
  cfg.yoloRectSource = 3;

  ExporterTask task(nullptr);
  {
    LogCapture quiet;
    task.saveData(doc);
  }
  ASSERT_EQ(*task.getProgress(), 1.0f);

  const fs::path dir = out / "set";
  const Table cuts = readTable(dir / "set-cuts.csv", true);
  const Table ratios = readTable(dir / "set-ratios.csv", true);
  const Table points = readTable(dir / "set-points.csv", false);
  const Table vectors = readTable(dir / "set-vectors.csv", false);
  const Table polygons = readTable(dir / "set-polygons.csv", false);

  // Widths: every row as wide as its header (polygon rows by their count).
  for (const Table* t : {&cuts, &ratios, &points, &vectors})
    for (const auto& row : t->rows) EXPECT_EQ(row.size(), t->header.size());
  for (const auto& row : polygons.rows)
    EXPECT_EQ(row.size(), 8 + 2 * std::stoul(row[polygons.col("polyptscount")]));
  EXPECT_EQ(polygons.header.back(), "POLY3Y");
  EXPECT_EQ(ratios.rows.size(), 2u);
  EXPECT_EQ(points.rows.size(), 1u);
  EXPECT_EQ(vectors.rows.size(), 1u);
  EXPECT_EQ(polygons.rows.size(), 2u);
  // 5 selections x 2 repeats x 3 angles x (plain + grey + 2 passes x 4 noises)
  EXPECT_EQ(cuts.rows.size(), 5u * 2 * 3 * (2 + 2 * 4));

  // The legend: label ids and codes.
  std::ifstream legendIn(dir / "set-legend.legend", std::ios::binary);
  std::string legend((std::istreambuf_iterator<char>(legendIn)), {});
  EXPECT_NE(legend.rfind(kBom, 0), 0u);
  std::map<std::string, std::string> idToLabel;
  {
    const std::string start = "links between label numbers and labels (how labels are enumerated):\n\n";
    const std::size_t from = legend.find(start);
    ASSERT_NE(from, std::string::npos);
    std::istringstream lines(legend.substr(from + start.size()));
    for (std::string l; std::getline(lines, l) && !l.empty();) {
      const auto colon = l.find(':');
      idToLabel[l.substr(0, colon)] = l.substr(colon + 1);
    }
  }
  EXPECT_EQ(idToLabel.size(), 5u);

  std::set<std::string> inputs;
  for (const auto& [p, a] : map) inputs.insert(p.filename());
  const std::size_t ifile = cuts.col("ifile"), cfile = cuts.col("copiedifile"), w = cuts.col("imgwidth"),
                    h = cuts.col("imgheight"), ofile = cuts.col("ofile"), frag = cuts.col("ofragfile"),
                    cutw = cuts.col("cutw"), cuth = cuts.col("cuth"), t = cuts.col("tlabels"),
                    e = cuts.col("elabels"), b = cuts.col("blabels"), noise = cuts.col("noisetype");
  std::set<std::string> ofiles;
  for (const auto& row : cuts.rows) {
    EXPECT_TRUE(inputs.count(row[ifile])) << row[ifile];
    // The copy exists and decodes at the stated size.
    const cv::Mat copy = cv::imread((dir / "InputImages" / row[cfile]).string());
    ASSERT_FALSE(copy.empty()) << row[cfile];
    EXPECT_EQ(copy.cols, std::stoi(row[w]));
    EXPECT_EQ(copy.rows, std::stoi(row[h]));
    // The output exists at the output size; grey has one channel.
    const cv::Mat img = cv::imread((dir / row[ofile]).string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(img.empty()) << row[ofile];
    EXPECT_EQ(img.size(), cv::Size(96, 64));
    EXPECT_EQ(img.channels(), row[noise] == "GS" ? 1 : 3);
    EXPECT_TRUE(ofiles.insert(row[ofile]).second) << "one row per file";
    const cv::Mat f = cv::imread((dir / "fragmentsNotResized" / row[frag]).string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(f.empty()) << row[frag];
    EXPECT_EQ(f.cols, std::stoi(row[cutw]));
    EXPECT_EQ(f.rows, std::stoi(row[cuth]));
    // Enumerated labels name the text labels through the legend, and the
    // code's bits are those ids.
    std::vector<std::string> texts, ids;
    std::istringstream ts(row[t]), is(row[e]);
    for (std::string x; std::getline(ts, x, ',');) texts.push_back(x);
    for (std::string x; std::getline(is, x, ',');) ids.push_back(x);
    if (row[t] == "a;b \"c\"") texts = {row[t]};
    ASSERT_EQ(texts.size(), ids.size()) << row[t];
    unsigned long long bits = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      EXPECT_EQ(idToLabel[ids[k]], texts[k]);
      bits |= 1ull << std::stoi(ids[k]);
    }
    EXPECT_EQ(std::stoull(row[b], nullptr, 16), bits) << row[b];
  }
  // Every output image in the directory is named by exactly one row.
  std::size_t images = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && (entry.path().extension() == ".png" || entry.path().extension() == ".jpg")) {
      ++images;
      EXPECT_TRUE(ofiles.count(entry.path().filename())) << entry.path();
    }
  EXPECT_EQ(images, ofiles.size());

  // YOLO: five fields per line, a known class, values in [0, 1].
  int yoloFiles = 0, yoloLines = 0;
  for (const auto& entry : fs::directory_iterator(dir / "InputImages")) {
    if (entry.path().extension() != ".txt") continue;
    ++yoloFiles;
    std::ifstream y(entry.path(), std::ios::binary);
    for (std::string line; std::getline(y, line); ++yoloLines) {
      std::istringstream fields(line);
      std::vector<std::string> v;
      for (std::string x; fields >> x;) v.push_back(x);
      ASSERT_EQ(v.size(), 5u) << line;
      EXPECT_TRUE(idToLabel.count(v[0])) << line;
      for (int k = 1; k < 5; ++k) {
        const double value = std::stod(v[k]);
        EXPECT_GE(value, 0.0) << line;
        EXPECT_LE(value, 1.0) << line;
      }
    }
  }
  EXPECT_EQ(yoloFiles, 3);
  EXPECT_EQ(yoloLines, 4) << "the unlabelled selection has no line";
}

// Where an export finds too little room: a file system of its own of `bytes`
// (a tmpfs, which nothing outside sees) of which `filler` bytes are taken
// before the export starts, or, where the system refuses one, a file-size
// limit of what is left. For a child process only.
struct LittleRoom {
  bool disk = false;
  std::optional<FileSizeLimit> limit;
  LittleRoom(const fs::path& dir, std::size_t bytes, bool tryDisk, std::size_t filler = 0) {
    disk = tryDisk && mountOwnTmpfs(dir, bytes);
    if (disk && filler > 0) writeFile(dir / ".filler", std::string(filler, 'f'));
    if (!disk) limit.emplace(bytes - filler);
  }
};

// The lines that tell a file was not written whole: each ends with the
// system's reason.
const std::vector<std::string> kWriteFailures = {
    "ExporterTask::saveData: cannot copy ",           "ExporterTask::saveMatToFile: error: ",
    "ExporterTask::createYOLOAnnotation: error: ",    "ExporterTask::saveData: error writing file: ",
    "ExporterTask::saveData: error: ",                "ExporterTask::saveData: export ended: the CSV files",
    "BinaryFormat::saveToFile failed: "};

// An export into a folder that runs out of room, in a child process.
struct Cramped {
  bool disk = false;
  float progress = 0;
  std::vector<std::string> log;
};

Cramped exportCramped(const fs::path& scratch, Document doc, std::size_t bytes, bool tryDisk,
                      std::size_t filler = 0) {
  const fs::path out = std::get<1>(doc).currentOutputDirectory, seen = scratch / "seen";
  fs::remove_all(seen);
  fs::remove_all(out);
  fs::create_directories(out);
  const ChildOutcome child = runInChild([&] {
    bool disk = false;
    float progress = 0;
    {
      const LittleRoom room(out, bytes, tryDisk, filler);
      disk = room.disk;
      platform::ignoreFileSizeSignal();  // as the program does at its start
      ExporterTask task(nullptr);
      task.setThreads(2);
      task.saveData(doc);
      progress = *task.getProgress();
    }
    // What the export left, where the test can see it.
    fs::create_directories(seen);
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().filename() != ".filler") fs::copy(entry.path(), seen / entry.path().filename(), fs::copy_options::recursive);
    std::ofstream(scratch / "child.result") << disk << ' ' << progress;
    return 0;
  });
  EXPECT_TRUE(child.exited) << "ended by signal " << child.signal;
  Cramped c;
  c.log = child.log;
  std::ifstream(scratch / "child.result") >> c.disk >> c.progress;
  return c;
}

// What a cramped export left in `dir` (its output folder) is whole: a copy
// byte for byte its input and, with YOLO files on, beside its YOLO file and
// only so, which holds a line for each of the input's `rectangles` (labelled,
// inside the picture); other pictures decode; each CSV file holds at least
// its header row, and every row names files that are there; the legend is
// not empty; the project copy loads; no temporary is left. Every line that
// says a file was not written ends with the system's reason.
void expectOnlyWholeFiles(const fs::path& dir, const fs::path& in, bool yolo, const Cramped& c,
                          std::size_t rectangles = 1) {
  const std::string reason = c.disk ? "No space left on device" : "File too large";
  for (const std::string& line : c.log)
    for (const std::string& f : kWriteFailures)
      if (line.rfind(f, 0) == 0) {
        EXPECT_TRUE(line.ends_with(": " + reason)) << line;
      }
  if (!fs::exists(dir)) return;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const fs::path& p = entry.path();
    const std::string name = p.filename();
    EXPECT_NE(name.rfind(".velmora-", 0), 0u) << "a temporary is left: " << p;
    const bool inputs = p.parent_path().filename() == "InputImages";
    if (p.extension() == ".png") {
      if (inputs) {
        EXPECT_EQ(readFile(p), readFile(in / name)) << p;
        const fs::path yoloFile = fs::path(p).replace_extension(".txt");
        EXPECT_EQ(fs::exists(yoloFile), yolo) << "a copy without its YOLO file: " << p;
        if (yolo) {
          EXPECT_EQ(lines(readFile(yoloFile)).size(), rectangles) << yoloFile;
        }
      } else {
        EXPECT_FALSE(cv::imread(p.string()).empty()) << p;
      }
    } else if (p.extension() == ".txt") {
      EXPECT_TRUE(fs::exists(fs::path(p).replace_extension(".png"))) << "a YOLO file without its copy: " << p;
    } else if (p.extension() == ".orv") {
      Document back;
      const LogCapture quiet;
      EXPECT_TRUE(BinaryFormat::loadFromFile(p, back, in)) << p;
    } else if (p.extension() == ".csv") {
      const bool bom = name.ends_with("-cuts.csv") || name.ends_with("-ratios.csv");
      const Table table = readTable(p, bom);
      EXPECT_FALSE(table.header.empty()) << "a CSV file without its header row: " << p;
    } else if (p.extension() == ".legend") {
      EXPECT_FALSE(readFile(p).empty()) << p;
    }
  }
  for (const fs::path& cutsFile : {dir / "set-cuts.csv"}) {
    if (!fs::exists(cutsFile)) continue;
    const Table cuts = readTable(cutsFile, true);
    const std::size_t copy = cuts.col("copiedifile"), frag = cuts.col("ofragfile"), ofile = cuts.col("ofile");
    for (const Row& row : cuts.rows) {
      ASSERT_EQ(row.size(), cuts.header.size());
      EXPECT_TRUE(row[copy].empty() || fs::exists(dir / "InputImages" / row[copy])) << row[copy];
      EXPECT_TRUE(row[frag].empty() || fs::exists(dir / "fragmentsNotResized" / row[frag])) << row[frag];
      EXPECT_TRUE(fs::exists(dir / row[ofile])) << row[ofile];
    }
  }
}

// Noise squares, each with a labelled selection, to export into `out`.
Document noiseSquares(const fs::path& in, const fs::path& out, const std::vector<std::pair<std::string, int>>& inputs,
                      int selections = 1) {
  fs::create_directories(in);
  Document doc;
  for (const auto& [name, side] : inputs) {
    cv::Mat m(side, side, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    EXPECT_TRUE(cv::imwrite((in / name).string(), m));
    for (int i = 0; i < selections; ++i)
      std::get<kSelections>(std::get<0>(doc)[in / name])
          .emplace_back(glm::vec2(1 + i % 4, 1), glm::vec2(side - 2, side - 2), Labels{"kot"});
  }
  ExportConfig& cfg = std::get<1>(doc);
  cfg.currentOutputDirectory = out;
  setPrefix(cfg, "set");
  return doc;
}

// Whatever does not fit: what is left is whole, the log says which file
// failed and why, in the system's words. The program lives on, and the
// export ends short of full.
TEST(ExportEndToEnd, TooLittleRoomLeavesOnlyWholeFiles) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> inputs;  // noise squares: name, side
    bool copies;
    int outputSide;
    std::size_t bytes;
    const char* failure;  // a line that starts so is logged
  };
  const Case cases[] = {
      {"a copy does not fit", {{"a.png", 100}, {"b.png", 400}, {"c.png", 100}}, true, 32, 256 << 10,
       "ExporterTask::saveData: cannot copy "},
      {"outputs do not fit", {{"a.png", 300}}, false, 600, 512 << 10,
       "ExporterTask::saveMatToFile: error: writing failed: "},
      {"next to nothing fits", {{"a.png", 100}, {"b.png", 120}}, true, 200, 24 << 10,
       "ExporterTask::saveData: cannot copy "},
  };
  for (const bool tryDisk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tryDisk ? ", full disk" : ", file-size limit"));
      TempDir tmp;
      const fs::path in = tmp.path() / "in", out = tmp.path() / "out";
      Document doc = noiseSquares(in, out, c.inputs);
      ExportConfig& cfg = std::get<1>(doc);
      cfg.copyInputImages = cfg.createYoloAnnotations = c.copies;
      cfg.outputResolution[0] = cfg.outputResolution[1] = c.outputSide;

      const Cramped cramped = exportCramped(tmp.path(), doc, c.bytes, tryDisk);
      EXPECT_EQ(cramped.progress, 0.01f);
      EXPECT_TRUE(std::any_of(cramped.log.begin(), cramped.log.end(),
                              [&](const std::string& line) { return line.rfind(c.failure, 0) == 0; }))
          << ::testing::PrintToString(cramped.log);
      EXPECT_NE(std::find(cramped.log.begin(), cramped.log.end(),
                          "ExporterTask::saveData: export incomplete: " + (out / "set").native()),
                cramped.log.end());
      expectOnlyWholeFiles(tmp.path() / "seen" / "set", in, c.copies, cramped);
    }
  }
}

// A disk full before the export starts, or with a few KiB left: no CSV file
// or legend is left without its header row (an empty file under its own
// name would read as a data set with no rows), and the line that ends the
// job names the file and the system's reason.
TEST(ExportEndToEnd, ADiskFullFromTheStartLeavesNoHeaderlessFile) {
  struct Case {
    const char* name;
    std::size_t left;  // of 16 KiB
  };
  const Case cases[] = {{"nothing left", 0}, {"a page left", 4 << 10}, {"two pages left", 8 << 10}};
  for (const bool tryDisk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tryDisk ? ", full disk" : ", file-size limit"));
      TempDir tmp;
      const fs::path in = tmp.path() / "in", out = tmp.path() / "out";
      Document doc = noiseSquares(in, out, {{"a.png", 40}});
      std::get<1>(doc).copyInputImages = std::get<1>(doc).createYoloAnnotations = true;
      const std::size_t room = 16 << 10;
      const Cramped cramped = exportCramped(tmp.path(), doc, room, tryDisk, room - c.left);
      EXPECT_EQ(cramped.progress, 0.01f);
      expectOnlyWholeFiles(tmp.path() / "seen" / "set", in, true, cramped);
      if (c.left == 0) {
        const std::string reason = cramped.disk ? "No space left on device" : "File too large";
        EXPECT_NE(std::find(cramped.log.begin(), cramped.log.end(),
                            "ExporterTask::saveData: export ended: the CSV files cannot be created: " +
                                (out / "set" / "set-cuts.csv").native() + ": write failed: " + reason),
                  cramped.log.end())
            << ::testing::PrintToString(cramped.log);
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(tmp.path() / "seen"))
          if (!entry.is_directory()) files.push_back(entry.path());
        EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
      }
    }
  }
}

// The room runs out between an input's copy and its YOLO file: the copy
// goes too (a YOLO reader takes a picture without one as a picture with no
// objects), said with the file, and the export ends short of full. On a
// file system of its own the room is tried page by page, so one size meets
// that moment; under a file-size limit the YOLO file is the one too large.
TEST(ExportEndToEnd, ACopyIsKeptOnlyWithItsYoloFile) {
  const std::string removed = "ExporterTask::saveData: copy removed, as its YOLO file could not be written: ";
  for (const bool tryDisk : {true, false}) {
    SCOPED_TRACE(tryDisk ? "full disk" : "file-size limit");
    TempDir tmp;
    const fs::path in = tmp.path() / "in", out = tmp.path() / "out";
    // Small pictures of many labelled selections: each YOLO file is larger
    // than its copy and than every header row.
    Document doc = noiseSquares(in, out, {{"a.png", 8}, {"b.png", 8}}, 150);
    ExportConfig& cfg = std::get<1>(doc);
    cfg.copyInputImages = cfg.createYoloAnnotations = true;
    cfg.outputResolution[0] = cfg.outputResolution[1] = 4;
    bool metTheMoment = false, ownFileSystem = tryDisk;
    for (std::size_t pages = 4; pages <= 24 && !metTheMoment; ++pages) {
      SCOPED_TRACE(pages);
      // A YOLO file of 150 lines is more than 3 KiB; a copy, or a CSV file's
      // header row, less.
      const Cramped cramped = exportCramped(tmp.path(), doc, tryDisk ? pages << 12 : 3 << 10, tryDisk);
      ownFileSystem = cramped.disk;
      if (tryDisk && !ownFileSystem) break;  // refused here: the file-size limit stands in
      EXPECT_EQ(cramped.progress, 0.01f);
      expectOnlyWholeFiles(tmp.path() / "seen" / "set", in, true, cramped, 150);
      const auto line = std::find_if(cramped.log.begin(), cramped.log.end(),
                                     [&](const std::string& l) { return l.rfind(removed, 0) == 0; });
      if (line != cramped.log.end()) {
        metTheMoment = true;
        EXPECT_TRUE(line->ends_with("/InputImages/a.png") || line->ends_with("/InputImages/b.png")) << *line;
        EXPECT_TRUE(std::any_of(cramped.log.begin(), line, [](const std::string& l) {
          return l.rfind("ExporterTask::createYOLOAnnotation: error: ", 0) == 0;
        })) << "the YOLO file's own failure comes first, with its reason";
      }
      if (!tryDisk) break;
    }
    EXPECT_TRUE(metTheMoment || (tryDisk && !ownFileSystem));
  }
}

// Inputs that cannot be decoded when the job runs, however the decode fails
// (OpenCV returns an empty picture, or throws), and one that turns into text
// after the plan read its header: none is copied or gets a YOLO file, their
// rows name no copy, the log names each, and the job ends short of full,
// also where they have no rectangles to skip. The good input beside them is
// copied with a YOLO line for each of its rectangles.
TEST(ExportEndToEnd, AnInputThatCannotBeDecodedLeavesNoCopyOrYoloFile) {
  const std::vector<UndecodablePicture> bad = undecodablePictures();
  expectUndecodable(bad);
  for (const std::size_t rectangles : {2, 0}) {
    SCOPED_TRACE(std::to_string(rectangles) + " rectangles an input");
    TempDir tmp;
    const fs::path in = tmp.path() / "in", out = tmp.path() / "out";
    fs::create_directories(out);
    std::vector<std::pair<std::string, int>> squares = {{"a.png", 40}, {"later.png", 40}};
    for (const UndecodablePicture& b : bad) squares.emplace_back(b.name, 40);
    Document doc = noiseSquares(in, out, squares, static_cast<int>(rectangles));
    for (const UndecodablePicture& b : bad) writeFile(in / b.name, b.bytes);
    for (const auto& [name, side] : squares)
      std::get<kPoints>(std::get<0>(doc)[in / name]).emplace_back(glm::vec2(3, 4), Labels{"kot"});
    ExportConfig& cfg = std::get<1>(doc);
    cfg.copyInputImages = cfg.createYoloAnnotations = true;
    cfg.outputResolution[0] = cfg.outputResolution[1] = 16;

    ExporterTask task(nullptr);
    task.setThreads(3);
    Cramped result;
    {
      LogCapture log;
      // The plan has read every header by the time the directory is made;
      // the decodes start after it.
      log.onLine([&](std::string_view line) {
        if (line.rfind("ExporterTask::saveData outputDir=", 0) == 0) writeFile(in / "later.png", "no picture now");
      });
      task.saveData(doc);
      result.log = log.allLines();
    }
    const auto logged = [&](const std::string& line) {
      return std::find(result.log.begin(), result.log.end(), line) != result.log.end();
    };
    const fs::path dir = out / "set";
    EXPECT_EQ(*task.getProgress(), 0.01f);
    EXPECT_TRUE(logged("ExporterTask::saveData: export incomplete: " + dir.native()));
    EXPECT_EQ(logged("ExporterTask::saveData: " + std::to_string(4 * rectangles) + " of " +
                     std::to_string(5 * rectangles) + " selections skipped"),
              rectangles > 0);
    for (const auto& [name, side] : squares)
      EXPECT_EQ(logged("ExporterTask::saveData: image " + (in / name).native() + " failed: it could not be decoded"),
                name != "a.png")
          << name;

    std::set<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(dir / "InputImages")) copies.insert(entry.path().filename());
    EXPECT_EQ(copies, (std::set<fs::path>{"a.png", "a.txt"}));
    expectOnlyWholeFiles(dir, in, true, result, rectangles);
    // Rows of the inputs not decoded name no copy; only the good one is cut.
    const Table points = readTable(dir / "set-points.csv", false);
    ASSERT_EQ(points.rows.size(), squares.size());
    for (const Row& row : points.rows)
      EXPECT_EQ(row[points.col("cifile")], row[points.col("ifile")] == "a.png" ? "a.png" : "") << row[0];
    const Table cuts = readTable(dir / "set-cuts.csv", true);
    EXPECT_EQ(cuts.rows.size(), rectangles * 6);
    for (const Row& row : cuts.rows) EXPECT_EQ(row[cuts.col("copiedifile")], "a.png");
  }
}

}  // namespace
