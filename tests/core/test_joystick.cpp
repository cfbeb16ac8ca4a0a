/*
 * Checks how joystick inputs are turned into strings such as "JOY0 BTN 1+3", read back from them,
 * and compared with what the joystick reports now. Detection works in two steps: the hat positions
 * are stored first, and later readings are compared with them, so takeInitialState() has to run
 * before detectAfterStart() for a hat held from the start to be left out. Decoding needs no device
 * and is checked from a table. The other tests run the real class on a fake driver that they plug,
 * unplug and set between calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>

#include "activation/cls_joystick.h"
#include "platform/fake/FakeJoystickDriver.h"

namespace kelvora {
namespace {

// One string and the three values it decodes to. -1 in bytePOV means no hat and -1 in byteVal no
// buttons; a button string without a valid button gives the mask 0 instead.
struct DecodeCase {
    const char* text;
    std::int16_t joyID;
    std::int32_t bytePOV;
    std::int32_t byteVal;
};

// Lets a failing case be reported by its string.
std::ostream& operator<<(std::ostream& out, const DecodeCase& row) {
    return out << '"' << row.text << '"';
}

class JoyStringDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(JoyStringDecoding, DecodesIdHatAndMask) {
    const DecodeCase& row = GetParam();
    // No row expects 77, so an output the decoder fails to write shows up as a mismatch.
    std::int16_t joyID = 77;
    std::int32_t bytePOV = 77;
    std::int32_t byteVal = 77;
    cls_joystick::joyStringtoByte(row.text, joyID, bytePOV, byteVal);
    EXPECT_EQ(joyID, row.joyID);
    EXPECT_EQ(bytePOV, row.bytePOV);
    EXPECT_EQ(byteVal, row.byteVal);
}

// Button 32 sets bit 31, the sign bit of the mask, so that mask is the smallest 32-bit value.
constexpr std::int32_t kBit31 = std::numeric_limits<std::int32_t>::min();

// Each button adds 1 << (n - 1): "1+3" is 1 + 4 = 5, and "1+1" is 2, the mask of button 2. Hats
// are degrees times 100, rounded: 22.499 gives 2249.9 and so 2250.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoyStringDecoding,
    testing::Values(
        DecodeCase{"JOY0 BTN 1+3", 0, -1, 5}, DecodeCase{"JOY2 HAT 270", 2, 27000, -1},
        DecodeCase{"JOY0 HAT 0", 0, 0, -1}, DecodeCase{"JOY0 HAT 22.5", 0, 2250, -1},
        // 655.35 * 100 is 65534.999... in binary floating point; it must still be 65535.
        DecodeCase{"JOY0 HAT 655.35", 0, 65535, -1}, DecodeCase{"JOY0 HAT 22.499", 0, 2250, -1},
        // The point is the separator in every locale; a comma ends the number.
        DecodeCase{"JOY0 HAT 22,5", 0, 2200, -1}, DecodeCase{"JOY12 HAT 90abc", 12, 9000, -1},
        DecodeCase{"JOY0 HAT -90", 0, -9000, -1},
        DecodeCase{"JOY0 HAT 99999999999999999999", 0, -1, -1},
        // Pieces are added: a repeated button carries into the next bit.
        DecodeCase{"JOY1 BTN 1+1", 1, -1, 2}, DecodeCase{"JOY0 BTN 3+1+2", 0, -1, 7},
        DecodeCase{"JOY0 BTN 32", 0, -1, kBit31}, DecodeCase{"JOY0 BTN 32+32", 0, -1, 0},
        // Pieces that name no button 1..32 add nothing.
        DecodeCase{"JOY0 BTN 1+", 0, -1, 1}, DecodeCase{"JOY0 BTN 0+-1+33+x+2", 0, -1, 2},
        DecodeCase{"JOY0 BTN 99999999999999999999999", 0, -1, 0},
        DecodeCase{"JOYx BTN 99", 0, -1, 0}, DecodeCase{"JOY0 BTN", 0, -1, 0},
        // Strings that name neither a hat nor buttons.
        DecodeCase{"", 0, -1, -1}, DecodeCase{"JOY", 0, -1, -1},
        DecodeCase{"JOY0 AXIS 1", 0, -1, -1}, DecodeCase{"JOY0 btn 1", 0, -1, -1},
        DecodeCase{"JOY0  BTN 1", 0, -1, -1},
        // Ids: a negative one is kept, one too large for the field names no joystick.
        DecodeCase{"JOY-3 HAT 90", -3, 9000, -1}, DecodeCase{"JOY99999 BTN 1", -1, -1, 1}));

class JoystickTest : public testing::Test {
protected:
    FakeJoystickDriver driver;
    cls_joystick joystick{driver};
    std::int16_t pressedBtns = -7;  // a value detection must leave alone when no button is down

    std::string detectAfterStart(std::int16_t installedJoys) {
        return joystick.DoJoyDetection(installedJoys, initial, pressedBtns);
    }
    void takeInitialState() {
        // The list is as long as the number of joysticks that answer at this moment; one plugged
        // in later has no entry.
        initial = joystick.getJoysInitialPOVState(joystick.countInstalledJoys());
    }

    std::optional<std::vector<std::int32_t>> initial;
};

// With no joysticks the stored state is nullopt, not an empty list, and detection accepts that.
TEST_F(JoystickTest, NoJoystickAttached) {
    EXPECT_EQ(joystick.countInstalledJoys(), 0);
    EXPECT_EQ(joystick.getJoysInitialPOVState(0), std::nullopt);
    EXPECT_EQ(joystick.DoJoyDetection(0, std::nullopt, pressedBtns), "");
    EXPECT_EQ(pressedBtns, -7);
}

// The result is how many ids answer, not the highest id: 0 and 3 give 2.
TEST_F(JoystickTest, CountsOnlyJoysticksThatAnswer) {
    driver.plug(0);
    driver.plug(3);
    EXPECT_EQ(joystick.countInstalledJoys(), 2);
    driver.setNumDevs(3);  // id 3 is beyond the ids the driver offers
    EXPECT_EQ(joystick.countInstalledJoys(), 1);
}

// The index is the joystick id. An unreadable joystick keeps its place, so the entries after it do
// not shift.
TEST_F(JoystickTest, InitialStateHoldsEachHatAndCentredForUnreadable) {
    driver.setPOV(0, 9000);
    driver.setPOV(2, 0);  // joystick 1 cannot be read
    EXPECT_EQ(joystick.getJoysInitialPOVState(3),
              (std::vector<std::int32_t>{9000, static_cast<std::int32_t>(JOY_POVCENTERED), 0}));
}

// The string lists buttons in ascending order, whatever order they were set in.
TEST_F(JoystickTest, ButtonsGiveTheirStringAndCount) {
    driver.plug(0);
    takeInitialState();
    driver.setButtons(0, {5, 2});
    EXPECT_EQ(detectAfterStart(1), "JOY0 BTN 2+5");
    EXPECT_EQ(pressedBtns, 2);
}

TEST_F(JoystickTest, NothingHeldLeavesCountAlone) {
    driver.plug(0);
    driver.plug(1);
    takeInitialState();
    EXPECT_EQ(detectAfterStart(2), "");
    EXPECT_EQ(pressedBtns, -7);
}

// The driver reports hundredths of a degree, and trailing zeros are dropped: 2250 becomes 22.5. A
// reading of 0 is a direction and is reported too.
TEST_F(JoystickTest, HatStringIsTheReadingInShortestDegrees) {
    const struct {
        std::uint32_t pov;
        const char* expected;
    } rows[] = {{0, "JOY0 HAT 0"},       {1, "JOY0 HAT 0.01"},      {10, "JOY0 HAT 0.1"},
                {2250, "JOY0 HAT 22.5"}, {4500, "JOY0 HAT 45"},     {9000, "JOY0 HAT 90"},
                {31500, "JOY0 HAT 315"}, {35999, "JOY0 HAT 359.99"}};
    driver.plug(0);
    takeInitialState();
    for (const auto& row : rows) {
        driver.setPOV(0, row.pov);
        EXPECT_EQ(detectAfterStart(1), row.expected) << row.pov;
    }
}

// Only a difference from the stored position counts. Letting go changes 9000 to the centred value
// 65535, which comes out as 655.35 like any other reading.
TEST_F(JoystickTest, HatHeldAtStartCountsOnlyOnceItMoves) {
    driver.setPOV(0, 9000);
    takeInitialState();
    EXPECT_EQ(detectAfterStart(1), "");
    driver.setPOV(0, JOY_POVCENTERED);
    EXPECT_EQ(detectAfterStart(1), "JOY0 HAT 655.35");
}

// Joystick 1 replaces both the string and the count of joystick 0, so the count is 1, not 3 or 4.
TEST_F(JoystickTest, LaterJoystickAndHatWin) {
    driver.plug(0);
    driver.plug(1);
    takeInitialState();
    driver.setButtons(0, {1, 2, 3});
    driver.setButtons(1, {4});
    EXPECT_EQ(detectAfterStart(2), "JOY1 BTN 4");
    EXPECT_EQ(pressedBtns, 1);

    // On one joystick a moved hat wins over its buttons; the count still comes from them.
    driver.setButtons(1, {});
    // Joystick 1 now holds nothing and leaves the result alone, so the count of 3 comes from the
    // buttons still down on joystick 0.
    driver.setPOV(0, 18000);
    EXPECT_EQ(detectAfterStart(2), "JOY0 HAT 180");
    EXPECT_EQ(pressedBtns, 3);
}

TEST_F(JoystickTest, UnreadableJoystickReportsNothing) {
    driver.plug(0);
    driver.plug(1);
    takeInitialState();
    driver.setButtons(0, {1});
    driver.setPOV(0, 4500);
    driver.unplug(1);
    // Joystick 1 must not repeat joystick 0's reading.
    EXPECT_EQ(detectAfterStart(2), "JOY0 HAT 45");

    // Unreadable when detection started, then plugged in at rest: no movement to report.
    driver.setButtons(0, {});
    driver.setPOV(0, JOY_POVCENTERED);
    // Only joystick 0 answers now, so the stored list has one entry while detection below is asked
    // for two joysticks. The missing entry has to count as centred.
    takeInitialState();
    driver.plug(1);
    EXPECT_EQ(detectAfterStart(2), "");
}

// The mask of "1+3" is 5. Buttons 1, 2 and 3 give 7, which contains both bits; button 1 alone
// gives 1, which does not.
TEST_F(JoystickTest, ButtonStatusNeedsEveryButtonOfTheMask) {
    const struct {
        std::initializer_list<int> held;
        bool expected;
    } rows[] = {{{1, 3}, true}, {{1, 2, 3}, true}, {{1}, false}, {{3}, false}, {{}, false}};
    std::int16_t joyID = 0;
    std::int32_t bytePOV = 0;
    std::int32_t byteVal = 0;
    cls_joystick::joyStringtoByte("JOY0 BTN 1+3", joyID, bytePOV, byteVal);
    for (const auto& row : rows) {
        driver.setButtons(0, row.held);
        EXPECT_EQ(joystick.joyIsButtonStatus(joyID, byteVal), row.expected)
            << "held " << row.held.size() << " buttons";
    }
    driver.unplug(0);
    EXPECT_FALSE(joystick.joyIsButtonStatus(joyID, byteVal));
    // An empty mask has no button that could be missing, yet an id that names no joystick still
    // gives false.
    EXPECT_FALSE(joystick.joyIsButtonStatus(-1, 0));
}

// There is no tolerance: the diagonals next to 9000 do not match.
TEST_F(JoystickTest, HatStatusMatchesExactly) {
    const struct {
        std::uint32_t pov;
        bool expected;
    } rows[] = {{9000, true}, {4500, false}, {13500, false}, {JOY_POVCENTERED, false}};
    for (const auto& row : rows) {
        driver.setPOV(2, row.pov);
        EXPECT_EQ(joystick.joyIsPOVStatus(2, 9000), row.expected) << row.pov;
    }
    driver.setPOV(2, 9000);
    EXPECT_FALSE(joystick.joyIsPOVStatus(1, 9000));  // another joystick, not attached
    driver.unplug(2);
    EXPECT_FALSE(joystick.joyIsPOVStatus(2, 9000));
}

// A locale whose decimal separator is a comma, as on a German or French desktop.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(JoystickTest, HatNumbersIgnoreTheLocale) {
    // Keeps the old global locale for restoring. The new locale owns the facet and deletes it.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    driver.plug(0);
    takeInitialState();
    driver.setPOV(0, 2250);
    const std::string detected = detectAfterStart(1);
    std::int16_t joyID = 0;
    std::int32_t bytePOV = 0;
    std::int32_t byteVal = 0;
    cls_joystick::joyStringtoByte("JOY0 HAT 22.5", joyID, bytePOV, byteVal);
    // Restored before the checks, which use only stored results, so a failing check cannot leave
    // the comma locale to later tests.
    std::locale::global(previous);
    EXPECT_EQ(detected, "JOY0 HAT 22.5");
    EXPECT_EQ(bytePOV, 2250);
}

}  // namespace
}  // namespace kelvora
