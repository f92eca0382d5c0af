/*
 * Writes the station's text files into a test folder, lets a station read them and compares its
 * stored fields with what each file should give. Point counts and address ranges are read while
 * the station is constructed; default groups, header sizes, served types and point data are read
 * by InitRtdb. A file must therefore exist before the step that reads it. Values out of range are
 * mostly skipped one at a time, while an unreadable number ends its file, and whatever was not set
 * keeps its default.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AsduProbe.h"

namespace {

using F = CDataASDU::PointFamily;

class ConfigTest : public AsduTest {};

// The network outstation reads no asdulistconfig.txt, so the asduRTdata
// files of listed types are never read either.
#define SKIP_WITHOUT_SERVED_TYPE_FILE()          \
    if (!CDataASDUVariant::kReadsServedTypeFile) \
    GTEST_SKIP() << "this link's station reads no served-type file"

// Counts in file order, as stored in the station.
std::vector<int> counts_in_file_order(const AsduProbe& s) {
    // point_count_ is indexed by family. Collecting it in file order lets a test row be compared
    // with its file number by number.
    std::vector<int> out;
    for (F f : {F::kFamilySP, F::kFamilyDP, F::kFamilyST, F::kFamilyBO, F::kFamilyPS, F::kFamilyME_NA,
                F::kFamilyME_NB, F::kFamilyME_NC, F::kFamilyME_ND, F::kFamilyIT, F::kFamilyP_ME_NA,
                F::kFamilyP_ME_NB, F::kFamilyP_ME_NC})
        out.push_back(s.point_count_[f]);
    return out;
}

std::vector<int> groups_in_file_order(const AsduProbe& s) {
    // The families stand in the same order as in the counts file, so the two files can be read
    // side by side.
    std::vector<int> out;
    for (F f : {F::kFamilySP, F::kFamilyDP, F::kFamilyST, F::kFamilyBO, F::kFamilyPS, F::kFamilyME_NA,
                F::kFamilyME_NB, F::kFamilyME_NC, F::kFamilyME_ND, F::kFamilyIT, F::kFamilyP_ME_NA,
                F::kFamilyP_ME_NB, F::kFamilyP_ME_NC})
        out.push_back(s.default_group_[f]);
    return out;
}

TEST_F(ConfigTest, PointCountsFromTheFileInTheirOrderWithBadValuesIgnored) {
    struct Case {
        const char* file;
        std::vector<int> counts;
    } cases[] = {
        {"1 2 3 4 5 6 7 8 9 10 11 12 13", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"1\n2\t3 4 5 6 7 8 9 10 11 12 1024\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1024}},
        // 0, 1025 and a negative count are ignored; the rest still read.
        {"0 1025 -3 4 5 6 7 8 9 10 11 12 13", {1024, 1024, 1024, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        // A short file sets what it holds.
        {"7 8", {7, 8, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
        // A number that cannot be read ends the file.
        {"7 x 9 10", {7, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
        {"", std::vector<int>(13, 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_station_file("asDataTypedef.txt", c.file);
        // The file has to be written before this line, since the constructor reads the counts and
        // no InitRtdb follows. Counts that are not set stay at 1024.
        AsduProbe s;
        EXPECT_EQ(counts_in_file_order(s), c.counts);
    }
}

TEST_F(ConfigTest, AddressRangesFromTheFileLeaveProtectionRangesAlone) {
    std::string file;
    // Gives each range its own numbers, from 1 and 50 for the first pair to 1901 and 1950 for the
    // last, so that two swapped ranges would be noticed.
    for (int k = 0; k < 20; ++k)
        file += std::to_string(100 * k + 1) + " " + std::to_string(100 * k + 50) + "\n";
    write_station_file("asAddrdef.txt", file);
    auto& s = station();
    // The order of the pairs in the file: monitored points, parameters, commands, and the counters
    // last.
    const CDataASDU::AddrRangeId order[] = {
        CDataASDU::kRangeSP,      CDataASDU::kRangeDP,      CDataASDU::kRangeST,
        CDataASDU::kRangeBO,      CDataASDU::kRangePS,      CDataASDU::kRangeME_NA,
        CDataASDU::kRangeME_NB,   CDataASDU::kRangeME_NC,   CDataASDU::kRangeME_ND,
        CDataASDU::kRangeP_ME_NA, CDataASDU::kRangeP_ME_NB, CDataASDU::kRangeP_ME_NC,
        CDataASDU::kRangeC_SC,    CDataASDU::kRangeC_DC,    CDataASDU::kRangeC_RC,
        CDataASDU::kRangeC_SE_NA, CDataASDU::kRangeC_SE_NB, CDataASDU::kRangeC_SE_NC,
        CDataASDU::kRangeC_BO,    CDataASDU::kRangeIT,
    };
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(s.addr_range_[order[k]].first, 100u * k + 1) << k;
        EXPECT_EQ(s.addr_range_[order[k]].last, 100u * k + 50) << k;
    }
    // The protection ranges have no pair in the file and keep their built-in limits.
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeEP_TA].first, 0x1001u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeEP_TB].last, 0x1300u);
}

TEST_F(ConfigTest, ShortAddressFileSetsTheNumbersItHolds) {
    // Numbers are applied singly, not as pairs. The third one moves the start of the second range
    // to 7 while its end keeps the default 0x0500.
    write_station_file("asAddrdef.txt", "5 6 7");
    auto& s = station();
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeSP].first, 5u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeSP].last, 6u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeDP].first, 7u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeDP].last, 0x0500u);
}

TEST_F(ConfigTest, DefaultGroupsFromTheFileWithGroupsOutsideOneToSixteenIgnored) {
    struct Case {
        const char* file;
        // The defaults are 1 2 15 3 4 9 10 11 12 13 14 14 14. In the second row four bad groups
        // are passed over, yet the fifth number still lands on the fifth family and turns 4 into
        // 5. In the third row reading stops at the word, so the fourth family shows its default 3.
        std::vector<int> groups;
    } cases[] = {
        {"16 15 14 13 12 11 10 9 8 7 6 5 4", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}},
        {"0 17 -1 256 5", {1, 2, 15, 3, 5, 9, 10, 11, 12, 13, 14, 14, 14}},
        {"3 3 oops 3", {3, 3, 15, 3, 4, 9, 10, 11, 12, 13, 14, 14, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_station_file("asDefaultGroup.txt", c.file);
        AsduProbe s;
        s.InitRtdb();
        EXPECT_EQ(groups_in_file_order(s), c.groups);
    }
}

TEST_F(ConfigTest, HeaderSettingsFromTheFileWithSizesOutsideTheirRangesIgnored) {
    struct Case {
        const char* file;
        // The numbers stand in this order in the file, with defaults 1, 2, 1, 1 and 0. In the
        // third row the three bad sizes are skipped but 9 and 10 are still taken; in the last row
        // nothing after the word is.
        int cause, ioa, common, ca, period;
    } cases[] = {
        {"2 3 2 513 60", 2, 3, 2, 513, 60},
        {"2 1 2 7 5\n", 2, 1, 2, 7, 5},
        {"3 4 3 9 10", 1, 2, 1, 9, 10},      // sizes out of range keep their defaults
        {"0 0 0 65537 10", 1, 2, 1, 1, 10},  // the common address keeps its low 16 bits
        {"2 3", 2, 3, 1, 1, 0},              // short file
        {"2 three 2 5 5", 2, 2, 1, 1, 0},    // unreadable number ends the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_station_file("asduconfig.txt", c.file);
        AsduProbe s;
        s.InitRtdb();
        EXPECT_EQ(s.cause_size_, c.cause);
        EXPECT_EQ(s.addr_size_, c.ioa);
        EXPECT_EQ(s.common_addr_size_, c.common);
        EXPECT_EQ(s.common_addr_, c.ca);
        EXPECT_EQ(s.back_period_, c.period);
    }
}

// Root opens a read-only file for update, so as root the check runs in a
// child process that has dropped to an unprivileged user.
TEST_F(ConfigTest, ReadOnlyFileCountsAsMissing) {
    namespace fs = std::filesystem;
    write_station_file("asduconfig.txt", "2 3 2 5 60");
    const std::string file = dir() + "/sta00/asduconfig.txt";
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(file, read_only);
    // The unprivileged child must pass through both folders to reach the file, which needs the
    // execute bit for others. Without it the file would be missing for the wrong reason.
    const auto traversable = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir(), traversable, fs::perm_options::add);
    fs::permissions(dir() + "/sta00", traversable, fs::perm_options::add);
    // Built before the fork, so the child works on its own copy and what InitRtdb does there
    // leaves this one unchanged.
    auto& s = station();

    // Exit codes of the child: 0 when the file counted as missing.
    enum : int { kPassed = 0, kNoPrivilegeDrop = 10, kFileUnreadable = 11, kFileWasRead = 12 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            // The user is changed last: once root is given up, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(kNoPrivilegeDrop);
        }
        // The file is there and readable; only writing is denied.
        std::FILE* f = std::fopen(file.c_str(), "r");
        if (!f)
            ::_exit(kFileUnreadable);
        std::fclose(f);
        // The file holds sizes 2 and 3. Finding the defaults 1 and 2 afterwards means it was
        // passed over.
        s.InitRtdb();
        ::_exit(s.cause_size_ == 1 && s.addr_size_ == 2 ? kPassed : kFileWasRead);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before the code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

TEST_F(ConfigTest, FilesAreReadFromTheFolderOfTheDirectoryCurrentAtConstruction) {
    auto& s = station();  // built here
    write_station_file("asduconfig.txt", "2 3 2 5 60");
    // This folder has a sta00 without a settings file. A station that followed the current
    // directory would find nothing and keep common address 1.
    std::filesystem::create_directories(dir() + "/elsewhere/sta00");
    std::filesystem::current_path(dir() + "/elsewhere");
    s.InitRtdb();
    // Reading the files must leave the current directory of the process where the host program put
    // it.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir() + "/elsewhere"));
    std::filesystem::current_path(dir());
    EXPECT_EQ(s.cause_size_, 2);
    EXPECT_EQ(s.common_addr_, 5);
}

// --- served-type list -----------------------------------------------------------

std::vector<int> listed(const AsduProbe& s) {
    std::vector<int> out;
    // Zero marks an empty slot. Order and duplicates are kept, so a type listed twice shows up
    // twice.
    for (unsigned char t : s.TagList)
        if (t)
            out.push_back(t);
    return out;
}

TEST_F(ConfigTest, ServedTypeFileListsTypesAndFoldsTheirCp56Forms) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    // Each entry is a triplet with the type in the middle; it counts when the outer two numbers
    // are not 0, as in 2 7 3. Types 30 to 40 are stored as their CP24 types with the flag set: 30
    // becomes 2, 36 becomes 14 and 40 becomes 19.
    struct Case {
        const char* file;
        std::vector<int> types;
        std::vector<int> cp56;  // CP24 types whose flag is set
    } cases[] = {
        {"1 1 1\n1 30 1\n0 9 1\n", {1, 2}, {2}},
        {"1 1 1\n1 9 1\n", {1, 9}, {}},  // a line break at the end lists the last type once
        {"1 9 0 1 3 1", {3}, {}},        // third number 0 skips too
        {"1 2 1 1 30 1", {2, 2}, {2}},   // 2 and 30 both stand in the list
        {"1 30 1 1 31 1 1 32 1 1 33 1 1 34 1 1 35 1 1 36 1 1 37 1 1 38 1 1 39 1 1 40 1",
         {2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19},
         {2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19}},
        {"1 0 1 1 5 1", {5}, {}},        // a listed 0 is ignored
        {"1 7 1 1 8", {7}, {}},          // an incomplete triplet ends the list
        {"2 7 3 1 x 1 1 9 1", {7}, {}},  // so does an unreadable number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_station_file("asdulistconfig.txt", c.file);
        AsduProbe s;
        s.InitRtdb();
        EXPECT_EQ(listed(s), c.types);
        std::vector<int> flags;
        // All 256 flags are scanned, so a flag left on the CP56 type itself, such as 30, would
        // fail as well.
        for (int t = 0; t < 256; ++t)
            if (s.CP56flag[t])
                flags.push_back(t);
        EXPECT_EQ(flags, c.cp56);
    }
}

TEST_F(ConfigTest, ServedTypeFileBeyondThirtyTwoTypesIgnoresTheRest) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    std::string file;
    // The first 32 entries are types 41 to 72, which fill the list. The 33rd is 30, because taking
    // it would leave a visible trace in the flag of type 2.
    for (int t = 1; t <= 33; ++t) file += "1 " + std::to_string(t == 33 ? 30 : t + 40) + " 1\n";
    write_station_file("asdulistconfig.txt", file);
    auto& s = station();
    s.InitRtdb();
    EXPECT_EQ(s.TagList[0], 41);
    EXPECT_EQ(s.TagList[31], 72);
    EXPECT_EQ(s.CP56flag[2], 0) << "the 33rd type is not taken, its CP56 form neither";
}

TEST_F(ConfigTest, ServedTypeFileReplacesTheListButKeepsEarlierCp56Flags) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    write_station_file("asdulistconfig.txt", "1 3 1");
    auto& s = station();
    // This entry must disappear when the file is read, whereas the flag set by hand on the next
    // line must survive: reading sets flags but does not clear old ones.
    s.set_Tag_enable(1, true);
    s.CP56flag[10] = 1;
    s.InitRtdb();
    EXPECT_EQ(listed(s), std::vector<int>{3});
    EXPECT_EQ(s.CP56flag[10], 1);
}

TEST_F(ConfigTest, MissingServedTypeFileKeepsTheList) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    auto& s = station();
    // No list file is written here, so the type enabled by hand must still be the whole list after
    // InitRtdb.
    s.set_Tag_enable(9, true);
    s.InitRtdb();
    EXPECT_EQ(listed(s), std::vector<int>{9});
}

// --- point data ------------------------------------------------------------------

TEST_F(ConfigTest, PointDataSetsGroupAttributeAndFactorOfMeasuredValues) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    // Types 9 and 1 have point families to fill. Type 45 is listed too, but its data must not end
    // up in one of them.
    write_station_file("asdulistconfig.txt", "1 9 1 1 1 1 1 45 1");
    // A line holds point index, group, attribute and factor.
    write_station_file("asduRTdata_009.txt", "3 5 1 2.5\n");
    write_station_file("asduRTdata_001.txt", "4 6 1 3.5\n");
    write_station_file("asduRTdata_045.txt", "0 7 1 9.0\n");
    auto& s = station();
    s.InitRtdb();
    const auto& me = s.point_defs(F::kFamilyME_NA)[3];
    EXPECT_EQ(me.group, 5);
    EXPECT_EQ(me.attribute, 1);
    EXPECT_EQ(me.factor, 2.5f);
    // Digital families take only the group.
    const auto& sp = s.point_defs(F::kFamilySP)[4];
    EXPECT_EQ(sp.group, 6);
    EXPECT_EQ(sp.attribute, 0);
    EXPECT_EQ(sp.factor, 0.0f);
    // Point 0 keeps its default group 1, so the line for point 0 in the file of type 45 did not
    // reach this family.
    EXPECT_EQ(s.point_defs(F::kFamilySP)[0].group, 1);
}

TEST_F(ConfigTest, PointDataOfAnUnlistedTypeIsNotRead) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    write_station_file("asduRTdata_009.txt", "3 5 1 2.5\n");
    auto& s = station();
    s.InitRtdb();
    // The file is present, but its type is not listed: the default group 9 and factor 1 remain.
    EXPECT_EQ(s.point_defs(F::kFamilyME_NA)[3].group, 9);
    EXPECT_EQ(s.point_defs(F::kFamilyME_NA)[3].factor, 1.0f);
}

TEST_F(ConfigTest, PointDataIgnoresIndexesOutsideTheCountAndStopsAtAnUnreadableLine) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    // The sixth count belongs to the family of type 9, which leaves indexes 0 to 9 valid in its
    // data file.
    write_station_file("asDataTypedef.txt", "1024 1024 1024 1024 1024 10");
    write_station_file("asdulistconfig.txt", "1 9 1");
    write_station_file("asduRTdata_009.txt",
                       "10 4 1 2.0\n-1 4 1 2.0\n70000 4 1 2.0\n9 4 1 2.0\n2 6 0 x\n3 6 0 1.5\n");
    auto& s = station();
    s.InitRtdb();
    const auto* me = s.point_defs(F::kFamilyME_NA);
    // Three lines with indexes 10, -1 and 70000 come before this one. Its being applied shows that
    // a bad index skips a line without ending the file.
    EXPECT_EQ(me[9].group, 4);
    EXPECT_EQ(me[9].factor, 2.0f);
    EXPECT_EQ(me[2].group, 9) << "a line with an unreadable factor is not applied";
    EXPECT_EQ(me[3].group, 9) << "and ends the file";
    EXPECT_EQ(me[10].group, 9) << "beyond the count";
}

// Host programs with a user interface switch the C library to the user's
// locale, where the decimal point may be a comma; the files keep the point.
TEST_F(ConfigTest, PointDataFactorsReadTheSameUnderADecimalCommaLocale) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    {
        // The enclosing block closes the stream, so the text is on disk before localedef reads it.
        std::ofstream src(dir() + "/comma.src");
        src << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    }
    const std::string make = "localedef -c -i '" + dir() + "/comma.src' -f ANSI_X3.4-1968 '" + dir() +
                             "/iec_comma' >/dev/null 2>&1";
    [[maybe_unused]] const int rc = std::system(make.c_str());  // warns of the categories it lacks
    ::setenv("LOCPATH", dir().c_str(), 1);
    // LOCPATH is needed just while the locale is loaded; it stays in force after the variable is
    // removed.
    const bool comma = std::setlocale(LC_NUMERIC, "iec_comma") != nullptr;
    ::unsetenv("LOCPATH");
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale could be made";
    // Restores the C locale on each way out of the test, failed assertions included, because the
    // setting is shared by the whole process.
    struct RestoreLocale {
        ~RestoreLocale() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    // strtof stops at the point and yields 2. A station that parsed factors this way would store 2
    // instead of 2.5.
    ASSERT_EQ(std::strtof("2.5", nullptr), 2.0f) << "the locale takes a comma for the decimal point";

    write_station_file("asdulistconfig.txt", "1 9 1");
    // The second line also has a plus sign before its factor, which must be accepted.
    write_station_file("asduRTdata_009.txt", "3 5 1 2.5\n4 6 0 +1.25\n");
    auto& s = station();
    s.InitRtdb();
    const auto* me = s.point_defs(F::kFamilyME_NA);
    EXPECT_EQ(me[3].group, 5);
    EXPECT_EQ(me[3].factor, 2.5f);
    EXPECT_EQ(me[4].group, 6);
    EXPECT_EQ(me[4].factor, 1.25f);
}

TEST_F(ConfigTest, EmptyPointDataFileChangesNothing) {
    SKIP_WITHOUT_SERVED_TYPE_FILE();
    // The type is listed and its file exists, so the file is really considered. With no lines in
    // it, group 10 and factor 1 stay.
    write_station_file("asdulistconfig.txt", "1 11 1");
    write_station_file("asduRTdata_011.txt", "");
    auto& s = station();
    s.InitRtdb();
    EXPECT_EQ(s.point_defs(F::kFamilyME_NB)[0].group, 10);
    EXPECT_EQ(s.point_defs(F::kFamilyME_NB)[0].factor, 1.0f);
}

}  // namespace
