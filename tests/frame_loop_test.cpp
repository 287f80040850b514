// The frame loop's input queue (input that arrives between two frames of a
// slow loop reaches Dear ImGui whole, in order and as far apart as the user
// made it) and the memory of the last picture drawn (an unchanged frame is
// not drawn again).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>

#include "app/frame_loop.h"
#include "app/input_queue.h"
#include "support/imgui_fixture.h"

namespace {

// One window with a button and a text field; what each frame saw.
class FrameInput : public ::testing::Test {
 protected:
  struct Seen {
    ImVec2 pos;
    bool down = false, clicked = false, doubleClicked = false, upPressed = false, buttonPressed = false,
         buttonDropped = false;
    float wheel = 0.0f;
  };

  void SetUp() override {
    // As the window's backend maps them.
    const std::pair<ImGuiKey, int> keys[] = {{ImGuiKey_LeftArrow, GLFW_KEY_LEFT}, {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
                                             {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE}, {ImGuiKey_A, GLFW_KEY_A},
                                             {ImGuiKey_C, GLFW_KEY_C}, {ImGuiKey_V, GLFW_KEY_V}};
    for (const auto& [key, code] : keys) h.io().KeyMap[key] = code;
    // Where the platform backend puts the pointer of a focused window.
    h.mouseMove(ImVec2(0, 0));
    // Past Dear ImGui's double-click time since the start.
    run(30);
    seen.clear();
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("input");
    ImGui::SetCursorPos(ImVec2(20, 40));
    buttonPressed = ImGui::Button("button", ImVec2(100, 30));  // 20..120 x 40..70
    buttonHovered = ImGui::IsItemHovered();
    // As a press on "Save" does: the dialog opens and closes in this frame.
    if (buttonPressed && buttonOpensDialog) queue.dropWaitingInput();
    // The button can be dragged onto the text field.
    if (ImGui::BeginDragDropSource()) {
      ImGui::SetDragDropPayload("button", nullptr, 0);
      ImGui::EndDragDropSource();
    }
    ImGui::SetCursorPos(ImVec2(20, 100));
    ImGui::PushItemWidth(200);
    ImGui::InputText("text", text, sizeof text);  // 20..220 x 100..122
    ImGui::PopItemWidth();
    buttonDropped = false;
    if (ImGui::BeginDragDropTarget()) {
      buttonDropped = ImGui::AcceptDragDropPayload("button") != nullptr;
      ImGui::EndDragDropTarget();
    }
    ImGui::End();
    // As the canvas pans: by the motion of each frame the right button drags in.
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Right, 0.0f)) {
      pan.x += ImGui::GetIO().MouseDelta.x;
      pan.y += ImGui::GetIO().MouseDelta.y;
    }
  }

  // Frames as the program runs them, each taking frameTime: the backend
  // measures it, then the queue hands on, then NewFrame.
  void run(int n) {
    for (int i = 0; i < n; ++i) {
      h.io().DeltaTime = frameTime;
      queue.deliver(h.io());
      h.frame([this] {
        draw();
        Seen s;
        s.pos = ImGui::GetIO().MousePos;
        s.down = ImGui::IsMouseDown(0);
        s.clicked = ImGui::IsMouseClicked(0);
        s.doubleClicked = ImGui::IsMouseDoubleClicked(0);
        s.upPressed = ImGui::IsKeyPressed(GLFW_KEY_UP, false);
        s.wheel = ImGui::GetIO().MouseWheel;
        s.buttonPressed = buttonPressed;
        s.buttonDropped = buttonDropped;
        seen.push_back(s);
      });
    }
  }

  // Runs frames until the queue has handed on all it holds.
  void settle() {
    for (int i = 0; i < 200 && queue.wantsFrame(); ++i) run(1);
    ASSERT_FALSE(queue.wantsFrame()) << "input still waits after 200 frames";
    run(1);  // pointer motion left over
  }

  // As GLFW reports the window's input: a release of a key it holds as
  // released is not reported, one of a button is; a focus loss comes first,
  // then a release of each key and each button still held.
  void reportKey(int key, bool down) {
    if (!down && heldKeys.erase(key) == 0) return;
    if (down) heldKeys.insert(key);
    queue.key(key, down);
  }
  void reportButton(int button, bool down) {
    if (down) heldButtons.insert(button);
    else heldButtons.erase(button);
    queue.mouseButton(button, down);
  }
  void reportFocus(bool focused) {
    queue.windowFocus(focused);
    if (focused) return;
    for (const int key : std::set<int>(heldKeys)) reportKey(key, false);
    for (const int button : std::set<int>(heldButtons)) reportButton(button, false);
  }

  // Input as a person makes it, as the window reports it: "<Name" and
  // ">Name" put a key or mouse button down and up, "+Name" taps it, "@x,y"
  // moves the pointer, "Unfocus" and "Focus" are another window taking the
  // keyboard focus and giving it back; anything else is typed, each
  // character with its key going down before it and up after it. Slowly:
  // with frames between the changes, each character typed whole before the
  // next.
  void make(const std::string& token, bool slowly = false) {
    static const std::map<std::string, int> keys = {
        {"Ctrl", GLFW_KEY_LEFT_CONTROL}, {"Left", GLFW_KEY_LEFT}, {"Right", GLFW_KEY_RIGHT},
        {"Backspace", GLFW_KEY_BACKSPACE}, {"A", GLFW_KEY_A},       {"C", GLFW_KEY_C},
        {"V", GLFW_KEY_V}};
    static const std::map<std::string, int> buttons = {{"LMB", 0}, {"RMB", 1}};
    const auto change = [&](const std::string& name, bool down) {
      if (buttons.count(name) != 0) {
        reportButton(buttons.at(name), down);
      } else {
        ASSERT_EQ(keys.count(name), 1u) << name;
        reportKey(keys.at(name), down);
      }
      if (slowly) settle();
    };
    const char first = token.empty() ? ' ' : token[0];
    if (token == "Unfocus" || token == "Focus") {
      reportFocus(token == "Focus");
      if (slowly) settle();
    } else if (first == '<' || first == '>' || first == '+') {
      const std::string name = token.substr(1);
      if (first != '>') change(name, true);
      if (first != '<') change(name, false);
    } else if (first == '@' && token.size() > 1) {
      float x = 0, y = 0;
      ASSERT_EQ(std::sscanf(token.c_str(), "@%f,%f", &x, &y), 2) << token;
      queue.cursorPos(x, y);
      if (slowly) settle();
    } else {
      for (const char c : token) {
        const int code = c >= 'a' && c <= 'z' ? GLFW_KEY_A + (c - 'a') : c == ' ' ? GLFW_KEY_SPACE : -1;
        if (code >= 0) reportKey(code, true);
        queue.character(static_cast<unsigned char>(c));
        if (code >= 0) reportKey(code, false);
        if (slowly) settle();
      }
    }
  }

  int count(bool Seen::*what) const {
    int n = 0;
    for (const Seen& s : seen) n += s.*what ? 1 : 0;
    return n;
  }

  ImGuiHeadless h;
  InputQueue queue;
  float frameTime = 1.0f / 60;
  char text[64] = {};
  bool buttonHovered = false, buttonPressed = false, buttonDropped = false, buttonOpensDialog = false;
  std::set<int> heldKeys, heldButtons;
  ImVec2 pan;
  std::vector<Seen> seen;
};

}  // namespace

namespace {

struct MadeInOneFrame {
  const char* name;
  std::vector<std::string> before;    // made slowly
  std::vector<std::string> together;  // then made all before the next frame
  std::string text;                   // what the text field holds then
  ImVec2 pan;                         // how far the right button dragged
  int clicks = 0;                     // presses of the button
  int doubleClicks = 0;
  int drops = 0;                      // of the button onto the text field
  bool buttonOpensDialog = false;
};

void PrintTo(const MadeInOneFrame& made, std::ostream* out) { *out << made.name; }

class FrameInputOrder : public FrameInput, public ::testing::WithParamInterface<MadeInOneFrame> {};

// A click into the text field, then what is typed there slowly.
std::vector<std::string> intoTheField(std::string typed = "") { return {"@100,110", "+LMB", std::move(typed)}; }

const MadeInOneFrame kMadeInOneFrame[] = {
    // Characters of a frame with Ctrl down are not text.
    {"TextThenCtrlLeft", intoTheField(), {"kite", "<Ctrl", "+Left", ">Ctrl", "red"}, "redkite", {}},
    {"TextThenCopyAndPaste",
     intoTheField(),
     {"ab", "<Ctrl", "+A", "+C", ">Ctrl", "+Right", "x", "<Ctrl", "+V", ">Ctrl"},
     "abxab",
     {}},
    // Ctrl held since an earlier frame, let go right after A.
    {"CtrlAThenText", {"@100,110", "+LMB", "old", "<Ctrl"}, {"<A", ">Ctrl", ">A", "new"}, "new", {}},
    // Left without Ctrl, then Ctrl: one place to the left, not a word.
    {"AKeyThenCtrl", intoTheField("ab cd"), {"<Left", "<Ctrl", ">Left", ">Ctrl", "x"}, "ab cxd", {}},
    {"TwoKeysDownTogether", intoTheField("abc"), {"<Left", "<Backspace", ">Left", ">Backspace"}, "ac", {}},
    {"TextThenAClickInTheField", intoTheField(), {"abc", "@22,110", "+LMB", "x"}, "xabc", {}},
    // The image moves only with motion made while the right button is held.
    {"APressAfterMotion", {"@20,150"}, {"@220,280", "+RMB"}, "", {}},
    {"ADragAfterMotion", {"@20,150"}, {"@220,280", "<RMB", "@250,290", ">RMB"}, "", {30, 10}},
    // Held over the button when another window takes the focus: neither the
    // release the window system makes up then nor the user's own later one
    // presses it.
    {"AFocusLossWhileTheButtonIsHeld", {"@60,55", "<LMB"}, {"Unfocus", ">LMB", "Focus"}, "", {}, 0},
    {"AFocusLossRightAfterThePress", {"@60,55"}, {"<LMB", "Unfocus", ">LMB", "Focus"}, "", {}, 0},
    // Back in focus, a click acts; with the press let go it makes no double click.
    {"AClickAfterTheFocusCameBack", {"@60,55", "<LMB", "Unfocus", ">LMB", "Focus"}, {"+LMB"}, "", {}, 1},
    {"AClickRightAfterTheFocusCameBack", {"@60,55"}, {"<LMB", "Unfocus", ">LMB", "Focus", "+LMB"}, "", {}, 1},
    // A key pressed before the focus went acts; one held then ends there.
    {"AKeyThenAFocusLoss", intoTheField("abc"), {"+Backspace", "Unfocus"}, "ab", {}},
    {"AKeyHeldAtAFocusLoss", {"@100,110", "+LMB", "abc", "<Ctrl"}, {"Unfocus", "Focus", "x"}, "abcx", {}},
    // A drag and drop ends only where the user let go.
    {"ADrop", {"@60,55", "<LMB", "@100,110"}, {">LMB"}, "", {}, 0, 0, 1},
    {"AFocusLossBeforeTheDrop", {"@60,55", "<LMB", "@100,110"}, {"Unfocus", ">LMB", "Focus"}, "", {}, 0, 0, 0},
    // The button opens a dialog: a second click read before it opened goes
    // with the input made during it; one made after it closed acts.
    {"TwoClicksOnADialogButtonInOneFrame", {"@60,55"}, {"+LMB", "+LMB"}, "", {}, 1, 0, 0, true},
    {"AClickAfterTheDialogClosed", {"@60,55", "+LMB"}, {"@100,65", "+LMB"}, "", {}, 2, 0, 0, true},
};

}  // namespace

// Input read in one slow frame acts as it does made slowly: text, keys and
// clicks in the order made, none read with or before what came earlier;
// only presses the user ends on the button press it.
TEST_P(FrameInputOrder, ActsAsMadeSlowly) {
  const MadeInOneFrame& made = GetParam();
  buttonOpensDialog = made.buttonOpensDialog;
  for (const std::string& token : made.before) make(token, true);
  ASSERT_EQ(pan.x, 0);
  for (const std::string& token : made.together) make(token);
  settle();
  EXPECT_EQ(std::string(text), made.text);
  EXPECT_EQ(pan.x, made.pan.x);
  EXPECT_EQ(pan.y, made.pan.y);
  EXPECT_EQ(count(&Seen::buttonPressed), made.clicks);
  EXPECT_EQ(count(&Seen::doubleClicked), made.doubleClicks);
  EXPECT_EQ(count(&Seen::buttonDropped), made.drops);
}

INSTANTIATE_TEST_SUITE_P(FrameInput, FrameInputOrder, ::testing::ValuesIn(kMadeInOneFrame),
                         [](const ::testing::TestParamInfo<MadeInOneFrame>& info) { return info.param.name; });

// Two clicks that arrive between two frames are two clicks, a double click,
// also on a loop whose frames take 0.2 s each, longer than half Dear ImGui's
// double-click time; its clock catches up afterwards.
TEST_F(FrameInput, TwoClicksBetweenTwoFramesAreADoubleClick) {
  for (const float time : {1.0f / 60, 0.2f}) {
    SCOPED_TRACE(time);
    frameTime = time;
    run(30);  // past the double-click time since the last case
    seen.clear();
    const double start = ImGui::GetTime();
    queue.cursorPos(50, 50);
    for (int i = 0; i < 2; ++i) {
      queue.mouseButton(0, true);
      queue.mouseButton(0, false);
    }
    run(6);
    EXPECT_EQ(count(&Seen::clicked), 2);
    EXPECT_EQ(count(&Seen::doubleClicked), 1);
    EXPECT_NEAR(ImGui::GetTime() - start, 6 * time, 1e-3);
    EXPECT_FALSE(queue.wantsFrame());
  }
}

// Presses the program reads late (in a long frame, or after one) are as far
// apart for Dear ImGui as the user made them, by the window system's time of
// each: within its double-click time they are a double click, else two
// clicks, whatever the frames took. Its clock catches up afterwards.
TEST_F(FrameInput, PressesReadLateKeepTheUsersDistance) {
  struct Case {
    float frameTime;
    std::uint32_t first;  // the window system's time of the first press
    std::uint32_t apart;  // milliseconds between the presses
    bool doubleClick;
  };
  // That clock counts milliseconds in 32 bits and wraps every 49.7 days:
  // the last three cases cross 2^32 between their two presses.
  constexpr std::uint32_t kBeforeWrap = 0xFFFFFFFFu;
  for (const Case c : {Case{1.0f / 60, 4000000000u, 50, true}, Case{1.0f / 60, 4000100000u, 1000, false},
                       Case{0.2f, 4000200000u, 250, true}, Case{0.2f, 4000300000u, 1000, false},
                       Case{3.0f, 4000400000u, 0, true}, Case{3.0f, 4000500000u, 400, false},
                       Case{0.2f, kBeforeWrap - 99, 250, true}, Case{0.2f, kBeforeWrap - 499, 1000, false},
                       Case{1.0f / 60, kBeforeWrap, 50, true}}) {
    const std::uint32_t time = c.first;
    SCOPED_TRACE(::testing::Message() << c.frameTime << " s frames, presses at " << time << " and " << time + c.apart);
    frameTime = c.frameTime;
    run(30);
    seen.clear();
    const double start = ImGui::GetTime();
    queue.cursorPos(50, 50);
    queue.mouseButton(0, true, time);
    queue.mouseButton(0, false);
    queue.mouseButton(0, true, time + c.apart);
    queue.mouseButton(0, false);
    run(6);
    EXPECT_EQ(count(&Seen::clicked), 2);
    EXPECT_EQ(count(&Seen::doubleClicked), c.doubleClick ? 1 : 0);
    // No time lost; ahead by twice the double-click time at most, where
    // presses a second apart came within a few short frames.
    EXPECT_GE(ImGui::GetTime() - start, 6 * c.frameTime - 1e-3);
    EXPECT_LE(ImGui::GetTime() - start, 6 * c.frameTime + 2 * h.io().MouseDoubleClickTime);
  }
}

// A double click whose second press is read only in a long frame after the
// first press's frame: the long frame does not push the two apart.
TEST_F(FrameInput, ALongFrameBetweenTwoPressesOfADoubleClickKeepsIt) {
  queue.cursorPos(50, 50);
  run(1);
  queue.mouseButton(0, true, 5000);
  run(1);
  frameTime = 0.5f;
  queue.mouseButton(0, false);
  queue.mouseButton(0, true, 5060);
  queue.mouseButton(0, false);
  run(4);
  EXPECT_EQ(count(&Seen::clicked), 2);
  EXPECT_EQ(count(&Seen::doubleClicked), 1);
}

// The pointer leaving the window ends hover in the next frame, after a click
// that came before it: Dear ImGui gets no position, or the one outside the
// window where the backend follows the pointer of a focused window. Entering
// again puts it back where it was.
TEST_F(FrameInput, ThePointerLeavingTheWindowEndsHover) {
  queue.cursorPos(60, 55);
  run(1);
  EXPECT_TRUE(buttonHovered);
  queue.pointerInside(false);
  EXPECT_TRUE(queue.wantsFrame());
  run(1);
  EXPECT_FALSE(ImGui::IsMousePosValid(&seen.back().pos));
  EXPECT_FALSE(buttonHovered);
  h.mouseMove(ImVec2(1300, 55));  // the backend: right of the window
  run(1);
  EXPECT_EQ(seen.back().pos.x, 1300);
  queue.pointerInside(true);
  run(1);
  EXPECT_EQ(seen.back().pos.x, 60);
  EXPECT_TRUE(buttonHovered);

  seen.clear();
  queue.mouseButton(0, true);
  queue.mouseButton(0, false);
  queue.pointerInside(false);
  run(3);
  EXPECT_TRUE(seen[0].clicked);
  EXPECT_EQ(seen[1].pos.x, 60) << "the release is seen where the button went up";
  EXPECT_FALSE(ImGui::IsMousePosValid(&seen[2].pos));
  EXPECT_FALSE(buttonHovered);
}

// Only held-back clicks and keys stop the clock: pointer motion that waits
// behind a wheel turn in every frame leaves each frame its own time.
TEST_F(FrameInput, HeldBackMotionLeavesTheClockRunning) {
  frameTime = 0.1f;
  const double start = ImGui::GetTime();
  for (int i = 0; i < 5; ++i) {
    queue.wheel(0, 1);
    queue.cursorPos(10 + i, 10);
    run(1);
  }
  EXPECT_NEAR(ImGui::GetTime() - start, 0.5, 1e-3);
}

// Each event is seen where it happened, as late as needed and no later: the
// pointer arrives, the click follows in the next frame (its press frame
// carries no motion), the move after the click only once the click is over.
TEST_F(FrameInput, AClickLandsWhereItHappened) {
  queue.cursorPos(60, 55);
  queue.mouseButton(0, true);
  queue.mouseButton(0, false);
  queue.cursorPos(300, 250);
  EXPECT_TRUE(queue.wantsFrame());
  run(5);
  EXPECT_EQ(seen[0].pos.x, 60);
  EXPECT_FALSE(seen[0].down);
  ASSERT_TRUE(seen[1].clicked);
  EXPECT_EQ(seen[1].pos.x, 60);
  EXPECT_EQ(seen[1].pos.y, 55);
  EXPECT_EQ(seen[2].pos.x, 60) << "the release is seen where the button went up";
  EXPECT_EQ(seen[3].pos.x, 300);
  EXPECT_EQ(h.io().MouseClickedPos[0].x, 60);
}

// A drag read whole in one slow frame (press, motion, release) stays a drag:
// the pointer arrives with the button held, and only then is it released.
TEST_F(FrameInput, ADragReadInOneFrameKeepsTheButtonHeldWhereItWent) {
  queue.cursorPos(60, 55);
  queue.mouseButton(0, true);
  for (int i = 1; i <= 4; ++i) queue.cursorPos(60 + 60 * i, 55 + 40 * i);
  queue.mouseButton(0, false);
  run(5);
  ASSERT_TRUE(seen[1].clicked);
  EXPECT_EQ(seen[1].pos.x, 60);
  EXPECT_TRUE(seen[2].down);
  EXPECT_EQ(seen[2].pos.x, 300);
  EXPECT_EQ(seen[2].pos.y, 215);
  EXPECT_FALSE(seen[3].down);
  EXPECT_EQ(seen[3].pos.x, 300);
}

// The wheel turned after a click scrolls in a frame after the click's, when
// what the click opened is laid out; turned before, it comes before it.
TEST_F(FrameInput, AWheelTurnAfterAClickComesAfterIt) {
  queue.cursorPos(60, 55);
  queue.wheel(0, -1);
  queue.mouseButton(0, true);
  queue.mouseButton(0, false);
  queue.wheel(0, -2);
  run(5);
  EXPECT_EQ(seen[0].wheel, -1);
  EXPECT_TRUE(seen[1].clicked);
  EXPECT_EQ(seen[1].wheel, 0);
  EXPECT_EQ(seen[2].wheel, 0);
  EXPECT_EQ(seen[3].wheel, -2);
}

// Pointer motion alone asks for no early frame; a press, a key, a character
// or the wheel does.
TEST_F(FrameInput, OnlyInputBesidesMotionAsksForAFrameAtOnce) {
  queue.cursorPos(10, 10);
  queue.cursorPos(20, 20);
  EXPECT_FALSE(queue.wantsFrame());
  run(1);
  EXPECT_EQ(seen[0].pos.x, 20);
  for (int kind = 0; kind < 4; ++kind) {
    if (kind == 0) queue.mouseButton(1, true);
    if (kind == 1) queue.key(GLFW_KEY_UP, true);
    if (kind == 2) queue.character('x');
    if (kind == 3) queue.wheel(0, 1);
    EXPECT_TRUE(queue.wantsFrame()) << kind;
    run(1);
    EXPECT_FALSE(queue.wantsFrame()) << kind;
  }
}

// A key pressed and released between two frames is pressed once.
TEST_F(FrameInput, AKeyTappedBetweenTwoFramesIsPressed) {
  queue.key(GLFW_KEY_UP, true);
  queue.key(GLFW_KEY_UP, false);
  run(3);
  EXPECT_EQ(count(&Seen::upPressed), 1);
  EXPECT_FALSE(h.io().KeysDown[GLFW_KEY_UP]);
}

// A click into the text field, then text with a Backspace among it, all
// between two frames: the field ends up as typed.
TEST_F(FrameInput, TypedTextKeepsItsOrderWithKeys) {
  queue.cursorPos(100, 110);
  queue.mouseButton(0, true);
  queue.mouseButton(0, false);
  for (char c : std::string("ab")) queue.character(static_cast<unsigned char>(c));
  queue.key(GLFW_KEY_BACKSPACE, true);
  queue.key(GLFW_KEY_BACKSPACE, false);
  queue.character('c');
  run(10);
  EXPECT_EQ(std::string(text), "ac");
}

// An unchanged frame is not drawn again; a change of what is drawn, of the
// framebuffer's size or of a texture's pixels is, and so is any frame after
// the window lost its picture.
TEST(DrawnPictureTest, OnlyAChangedFrameIsDrawn) {
  ImGuiHeadless h;
  DrawnPicture picture;
  bool hovered = false;
  const auto frame = [&](int width, std::uint64_t uploads) {
    h.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("picture");
      ImGui::SetCursorPos(ImVec2(20, 40));
      ImGui::Button("button", ImVec2(100, 30));
      hovered = ImGui::IsItemHovered();
      ImGui::End();
    });
    return picture.needsDrawing(*ImGui::GetDrawData(), width, 720, uploads);
  };
  h.mouseMove(ImVec2(250, 150));
  EXPECT_TRUE(frame(1280, 0));
  for (int i = 0; i < 3; ++i) frame(1280, 0);  // the window settles
  EXPECT_FALSE(frame(1280, 0));
  h.mouseMove(ImVec2(250, 160));
  EXPECT_FALSE(frame(1280, 0)) << "a move over nothing changes no pixel";
  h.mouseMove(ImVec2(50, 50));
  EXPECT_TRUE(frame(1280, 0)) << "the button is lit";
  EXPECT_TRUE(hovered);
  EXPECT_FALSE(frame(1280, 0));
  EXPECT_TRUE(frame(1000, 0));
  EXPECT_TRUE(frame(1000, 1));
  EXPECT_FALSE(frame(1000, 1));
  picture.forget();
  EXPECT_TRUE(frame(1000, 1));
  EXPECT_FALSE(frame(1000, 1));
}
