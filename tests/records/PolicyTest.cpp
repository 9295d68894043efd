// What may enter the records and how stored text leaves them: the serial-number policy, text
// shown to people, the line's text conversion, the one date parser, the CSV's UTF-8, the
// settings as written and secrets kept out of every output.
#include "RecordsTestSupport.h"

#include "records/LineConnection.h"
#include "records/LineText.h"
#include "records/RecordStore.h"
#include "records/RecordsSettings.h"
#include "records/SerialPolicy.h"
#include "records/ShownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace vantrel::records;
using namespace recordstest;

namespace {

const std::string kProgram = "\"$VANTREL_RECORDS_PROGRAM\"";

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

}  // namespace

TEST(SerialPolicy, AcceptsRealLabelsAndRefusesWhatCannotBeOne) {
    struct Row {
        std::string serial;
        std::string pattern;
        bool accepted;
        std::string says;  // part of the refusal
    };
    const Row rows[] = {
        {"SN-004711", "", true, ""},
        {"Prüfling-Ω-板-7", "", true, ""},
        {"SN 4711 A", "", true, ""},
        {"", "", true, ""},
        {Repeat("x", 64), "", true, ""},
        {Repeat("Ω", 64), "", true, ""},  // characters, not bytes
        {Repeat("x", 65), "", false, "longer than 64"},
        {"SN-\xff-1", "", false, "not valid UTF-8"},
        {"SN-\xc0\xaf", "", false, "not valid UTF-8"},  // overlong '/'
        {"SN-2\nline two", "", false, "control"},
        {"SN-\x1b[31m", "", false, "control"},
        {"SN-\xc2\x9b"
         "1",
         "", false, "control"},  // U+009B
        {"SN-\xe2\x80\xae"
         "4321-A",
         "", false, "invisible"},  // U+202E right-to-left override
        {"SN-\xe2\x80\x8d"
         "1",
         "", false, "invisible"},  // U+200D zero-width joiner
        {"SN-\xe2\x81\xa6"
         "1",
         "", false, "invisible"},  // U+2066 isolate
        {"SN-\xef\xbb\xbf"
         "1",
         "", false, "invisible"},  // U+FEFF
        {std::string("SN-\0-1", 6), "", false, "control"},
        {" SN-1", "", false, "blank"},
        {"SN-1 ", "", false, "blank"},
        {"SN-1\xe3\x80\x80", "", false, "invisible"},  // U+3000 ideographic space
        {"SN-123456", "^SN-[0-9]{6}$", true, ""},
        {"SN-12345", "^SN-[0-9]{6}$", false, "does not match"},
        {"SN-1234567", "^SN-[0-9]{6}$", false, "does not match"},
    };
    for (const auto& row : rows) {
        const std::string problem = SerialProblem(row.serial, row.pattern);
        EXPECT_EQ(problem.empty(), row.accepted) << ShownText(row.serial) << ": " << problem;
        if (!row.accepted) {
            EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
        }
        EXPECT_EQ(problem.find('\x1b'), std::string::npos) << "the refusal itself steers the terminal";
    }
}

TEST(ShownText, EverythingThatHidesOrSteersIsMadeVisible) {
    const struct {
        std::string stored;
        std::string shown;
    } rows[] = {
        {"SN-004711", "SN-004711"},
        {"Prüfling-Ω-😀", "Prüfling-Ω-😀"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\x7f", "\\x7f"},
        {"SN-\xc2\x9b"
         "1",
         "SN-\\u{009B}1"},
        {"SN-\xe2\x80\xae"
         "4321-A",
         "SN-\\u{202E}4321-A"},
        {"a\xe2\x80\x8d"
         "b",
         "a\\u{200D}b"},
        {"a\xe2\x80\x8b"
         "b",
         "a\\u{200B}b"},
        {"bad-\xff\xfe", "bad-\\xff\\xfe"},
        {std::string("nul-\0", 5), "nul-\\x00"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& row : rows) EXPECT_EQ(ShownText(row.stored), row.shown) << row.shown;
    EXPECT_EQ(ShownText("a\nb\tc", true), "a\nb\tc");
    const std::string cut = ShownTextCut(Repeat("0123456789", 100000), 80);
    EXPECT_EQ(cut, Repeat("0123456789", 8) + "... (1000000 characters)");
}

TEST(LineText, BenchTextsReachTheLineAsUtf8AndComeBackExactly) {
    const std::vector<std::string> texts = {
        "",
        "SN-004711",
        "Prüfling-Ω-板-😀",
        std::string("nul-\0-inside\0", 13),
        "latin1-\xe9t\xe9",
        "\xff\xfe\xfd",
        "cut-\xe2\x82",
        "\xf4\x8f\xbc\x80-already-in-the-range-\xf4\x8f\xbf\xbf",
        "\xed\xa0\x80-surrogate",
        "\xc0\xaf-overlong",
    };
    for (const auto& text : texts) {
        const std::string line = LineText(text);
        std::size_t at = 0;
        for (char32_t c = 0; at < line.size();) {
            const std::size_t length = Utf8CharLength(line, at, c);
            ASSERT_NE(length, 0u) << ShownText(text) << ": not UTF-8 at " << at;
            ASSERT_NE(c, 0u) << ShownText(text) << ": a NUL left";
            at += length;
        }
        EXPECT_EQ(BenchText(line), text) << ShownText(text);
    }
    // Ordinary text is not touched.
    EXPECT_EQ(LineText("Prüfling-Ω-板-😀"), "Prüfling-Ω-板-😀");
}

TEST(RecordCommands, DatesAreOneFormOrAUsageError) {
    TempDir dir;
    const std::string path = dir / kDatabaseFileName;
    std::vector<ActionRecord> records;
    {
        RecordStore store(path);
        for (const char* stamp :
             {"2026-12-06T23:59:59.999Z", "2026-12-07T00:00:00.000Z", "2026-12-07T08:30:00.000Z",
              "2026-12-07T23:59:59.999Z", "2026-12-08T00:00:00.000Z"}) {
            records.push_back(SampleRecord(ActionKind::FreeBoard, "SN-DATE", stamp));
            store.Write(records.back());
        }
    }
    const auto countBetween = [&](const std::string& from, const std::string& to) {
        return std::count_if(records.begin(), records.end(), [&](const ActionRecord& r) {
            return r.startedUtc >= from && r.startedUtc <= to;
        });
    };
    struct Row {
        std::string arguments;
        int exitCode;
        long count;  // records listed when accepted
    };
    const Row rows[] = {
        {"--from 2026-12-07 --to 2026-12-07", 0,
         countBetween("2026-12-07T00:00:00.000Z", "2026-12-07T23:59:59.999Z")},
        {"--from 2026-12-07T08:30:00Z", 0, countBetween("2026-12-07T08:30:00.000Z", "9")},
        {"--from 2026-12-07T09:30:00+01:00", 0, countBetween("2026-12-07T08:30:00.000Z", "9")},
        {"--to 2026-12-07T08:29:59.999Z", 0, countBetween("0", "2026-12-07T08:29:59.999Z")},
        {"--from 2026-12-7", 2, 0},
        {"--to not-a-date", 2, 0},
        {"--from 2026-13-01", 2, 0},
        {"--from 2026-02-29", 2, 0},
        {"--from 2026-12-07T25:00", 2, 0},
        {"--from 2026-12-07T08:30:00Zjunk", 2, 0},
        {"--from 2026-12-07x", 2, 0},
    };
    for (const auto& row : rows) {
        const auto result = RunShell(kProgram + " --db " + ShellQuoted(path) + " list " + row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.arguments << "\n" << result.err;
        if (row.exitCode == 0) {
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), row.count) << row.arguments;
        } else {
            EXPECT_NE(result.err.find("is not a date"), std::string::npos) << result.err;
        }
    }
    const auto report = RunShell(kProgram + " --db " + ShellQuoted(path) +
                                 " report --from 2026-13-45 --to 2026-12-08 " + ShellQuoted(dir / "report"));
    EXPECT_EQ(report.exitCode, 2) << report.err;
}

TEST(RecordCommands, PassedAndFailedFiltersSelectByTheVerdict) {
    TempDir dir;
    const std::string path = dir / kDatabaseFileName;
    std::set<std::string> passed, failed;
    {
        RecordStore store(path);
        for (int i = 0; i < 7; ++i) {
            auto record = SampleRecord(ActionKind::InterruptTest, "SN-FILTER");
            record.passed = i % 3 != 0;
            store.Write(record);
            (record.passed ? passed : failed).insert(record.id);
        }
    }
    const auto idsListed = [&](const std::string& flag) {
        const auto result = RunShell(kProgram + " --db " + ShellQuoted(path) + " list " + flag);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::set<std::string> ids;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) ids.insert(line.substr(line.rfind(' ') + 1));
        return ids;
    };
    EXPECT_EQ(idsListed("--passed"), passed);
    EXPECT_EQ(idsListed("--failed"), failed);
}

TEST(RecordExports, CsvIsValidUtf8WhateverTheStoredBytes) {
    TempDir dir;
    const std::string path = dir / kDatabaseFileName;
    {
        RecordStore store(path);
        auto record = SampleRecord(ActionKind::InitializeBoard, "SN-\xff-1");
        record.bench.folder = "/srv/latin1-\xe9t\xe9";
        record.consoleText = "cut \xe2\x82 here\n";
        store.Write(record);
    }
    const auto csv =
        RunShell(kProgram + " --db " + ShellQuoted(path) +
                 " export --format csv | python3 -c 'import sys,csv,io; rows=list(csv.reader("
                 "io.TextIOWrapper(sys.stdin.buffer, encoding=\"utf-8\", errors=\"strict\", newline=\"\")));"
                 " print(rows[1][14]); print(rows[1][5])'");
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "SN-\xef\xbf\xbd-1\n/srv/latin1-\xef\xbf\xbdt\xef\xbf\xbd\n");
}

TEST(RecordsSettings, AValueReadAsAListIsAProblemNotASilentDefault) {
    TempDir bench;
    WriteFile(bench / kSettingsFileName, "[records]\npostgres=host=a,b port=5432 dbname=line\n");
    const auto unquoted = LoadRecordsSettings(bench.path());
    EXPECT_FALSE(unquoted.recorder.postgresConninfo) << "forwarded to whatever PG* names";
    ASSERT_EQ(unquoted.problems.size(), 1u);
    EXPECT_NE(unquoted.problems.front().find("postgres="), std::string::npos) << unquoted.problems.front();
    EXPECT_NE(unquoted.problems.front().find("double quotes"), std::string::npos);

    WriteFile(bench / kSettingsFileName, "[records]\npostgres=\"host=a,b port=5432 dbname=line\"\n");
    const auto quoted = LoadRecordsSettings(bench.path());
    EXPECT_EQ(quoted.recorder.postgresConninfo, "host=a,b port=5432 dbname=line");
    EXPECT_TRUE(quoted.problems.empty());

    WriteFile(bench / kSettingsFileName, "[records]\nserial_pattern=^SN-[0-9]{6}$\n");
    EXPECT_EQ(LoadRecordsSettings(bench.path()).serialPattern, "^SN-[0-9]{6}$");
}

TEST(RecordsSettings, EachBenchHasAPendingFolderOfItsOwn) {
    TempDir state, benchA, benchB;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const auto a = LoadRecordsSettings(benchA.path()).recorder;
    const auto b = LoadRecordsSettings(benchB.path()).recorder;
    unsetenv("XDG_STATE_HOME");
    EXPECT_NE(a.pendingFolder, b.pendingFolder);
    EXPECT_EQ(a.pendingFolder.rfind(state.path(), 0), 0u) << a.pendingFolder;
    EXPECT_EQ(a.pendingFolder.find(benchA.path()), std::string::npos) << "waits on the bench's own disk";
    EXPECT_EQ(a.benchFolder, benchA.path());
}

TEST(Secrets, NoPasswordInAnyTextWhateverTheConnectionString) {
    const struct {
        std::string conninfo;
        std::string secret;
    } rows[] = {
        {"host=x user=bench password=Secret-77", "Secret-77"},
        {"host=x password='Secret 77' user=bench", "Secret 77"},
        {"postgresql://bench:Secret-77@[::1", "Secret-77"},  // libpq cannot parse it
        {"postgresql://bench:Secret-77@host:5432/line", "Secret-77"},
        {"postgres://bench:Se%63ret-77@host/line", "Secret-77"},  // shown decoded by libpq
        {"host=x password=Secret-77 port=", "Secret-77"},
        {"host='x password=Secret-77", "Secret-77"},  // unbalanced quote
    };
    for (const auto& row : rows) {
        const std::string text = "could not connect with " + row.conninfo + " (password " + row.secret + ")";
        const std::string redacted = RedactConninfo(text, row.conninfo);
        EXPECT_EQ(redacted.find(row.secret), std::string::npos) << redacted;
        EXPECT_NE(redacted.find("***"), std::string::npos) << redacted;
    }
    // Through the program: an unparsable string and --pg's warning.
    TempDir dir;
    { RecordStore(dir / kDatabaseFileName).Write(SampleRecord(ActionKind::FreeBoard, "SN-SECRET")); }
    const auto sync = RunShell(kProgram + " --db " + ShellQuoted(dir / kDatabaseFileName) +
                               " sync --pg 'postgresql://bench:Secret-77@[::1'");
    EXPECT_EQ(sync.exitCode, 7) << sync.err;
    EXPECT_EQ((sync.out + sync.err).find("Secret-77"), std::string::npos) << sync.err;
    EXPECT_NE(sync.err.find("process"), std::string::npos)
        << "no warning that --pg shows in the process list";
}

TEST(RecordStore, EveryCommitIsSyncedToTheDisk) {
    TempDir dir;
    RecordStore store(dir / kDatabaseFileName);
    constexpr int kSynchronousFull = 2;
    EXPECT_EQ(store.SynchronousLevel(), kSynchronousFull);
    RecordStore again(dir / kDatabaseFileName, RecordStore::OpenMode::ExistingOnly);
    EXPECT_EQ(again.SynchronousLevel(), kSynchronousFull);
}
