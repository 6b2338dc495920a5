// A read-only rich edit holding a long transcript in pieces, on a display: it lays the text out
// exactly as one paragraph (every character where a plain view puts it, the same pixels), at
// any width, and its selection and copies are in the text's own characters. Skipped without a
// display.
#include "platform/ui/WrapPieces.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"

namespace {

class Dialog : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"WrapPiecesClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    // Left the transcript as the main window has it; right an editable rich edit, which GTK
    // holds as one paragraph.
    return LR"(<Window size="700,420"><Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
      <HorizontalLayout>
        <RichEdit name="pieces" readonly="true" width="340"/><Control width="20"/>
        <RichEdit name="plain" width="340"/>
      </HorizontalLayout></Window>)";
  }
};

GtkTextView* ViewOf(CRichEditUI* edit) {
  return GTK_TEXT_VIEW(g_object_get_data(G_OBJECT(edit->GetWidget()), "dui-view"));
}

std::string Slice(GtkTextView* view, int from, int to, bool hidden) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
  gtk_text_buffer_get_iter_at_offset(buffer, &end, to);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, hidden);
  std::string result = text;
  g_free(text);
  return result;
}

std::string VisibleText(GtkTextView* view) { return Slice(view, 0, -1, false); }

// The buffer offsets of the hidden breaks (the texts here have no line break of their own).
std::vector<int> BreakOffsets(GtkTextView* view) {
  const std::wstring all = text::FromUtf8(Slice(view, 0, -1, true));
  std::vector<int> offsets;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == L'\n') offsets.push_back(static_cast<int>(i));
  return offsets;
}

// The first character (of `length`) that the two views place differently, or -1.
int FirstMisplaced(CRichEditUI* pieces, CRichEditUI* plain, int length) {
  GtkTextView* left = ViewOf(pieces);
  GtkTextView* right = ViewOf(plain);
  const WrapPieces& breaks = WrapPieces::Of(left);
  for (int i = 0; i < length; ++i) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(left), &a,
                                       breaks.ToBuffer(i, PieceBreaks::Side::AfterBreak));
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(right), &b, i);
    GdkRectangle ra, rb;
    gtk_text_view_get_iter_location(left, &a, &ra);
    gtk_text_view_get_iter_location(right, &b, &rb);
    // A blank at a wrap is as wide as at a paragraph's end, or nothing: it shows no more. A line
    // end is not drawn at all.
    const gunichar c = gtk_text_iter_get_char(&b);
    if (c == '\r' || c == '\n') continue;
    if (ra.x != rb.x || ra.y != rb.y || ra.height != rb.height ||
        (!g_unichar_isspace(c) && ra.width != rb.width))
      return i;
  }
  return -1;
}

// What the view shows now, as pixels.
std::vector<unsigned char> Pixels(GtkTextView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * height);
  cairo_surface_destroy(surface);
  return pixels;
}

// Waits, with a bound, for `done` with every pending source run first (GTK's layout runs at
// idle, behind any timer that is due).
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_usleep(5000);
  }
}

class WrapPiecesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_NE(dialog_.Create(nullptr, L"Wrap pieces", UI_WNDSTYLE_DIALOG, 0), nullptr);
    dialog_.ShowWindow(true);
    pieces_ = static_cast<CRichEditUI*>(Find(L"pieces"));
    plain_ = static_cast<CRichEditUI*>(Find(L"plain"));
    ASSERT_TRUE(pieces_ && plain_);
    ASSERT_TRUE(WaitForWidth(340));
  }
  void TearDown() override {
    if (dialog_.GetHWND()) dialog_.DestroyWindow();
  }
  CControlUI* Find(const wchar_t* name) { return dialog_.GetPaintManager()->FindControl(name); }
  // Both edits get the text as a transcript does: grown a few words at a time.
  void Grow(const std::wstring& text, size_t step) {
    for (size_t length = std::min(step, text.size());;
         length = std::min(length + step, text.size())) {
      for (CRichEditUI* edit : {pieces_, plain_}) {
        edit->SetText(text.substr(0, length));
        edit->EndDown();
      }
      if (length == text.size()) break;
    }
  }
  // Both edits laid out at `width`, and every relayout that width asked for done: the pieces'
  // view then breaks the text as it grows.
  bool WaitForWidth(int width) {
    return WaitFor(
        [&] {
          for (CRichEditUI* edit : {pieces_, plain_})
            if (gtk_widget_get_allocated_width(edit->GetWidget()) != width) return false;
          return true;
        },
        testsupport::kStateWaitMs);
  }
  bool SameLayout(const std::wstring& text) {
    return FirstMisplaced(pieces_, plain_, static_cast<int>(text.size())) < 0;
  }

  Dialog dialog_;
  CRichEditUI* pieces_ = nullptr;
  CRichEditUI* plain_ = nullptr;
};

// Numbered words, so that each is found where it is.
std::wstring Words(size_t chars) {
  std::wstring text;
  for (int i = 0; text.size() < chars; ++i) text += L"word" + std::to_wstring(i) + L" ";
  return text.substr(0, chars);
}

std::wstring Fill(const std::wstring& unit, size_t chars) {
  std::wstring text;
  while (text.size() < chars) text += unit;
  return text.substr(0, chars);
}

}  // namespace

TEST_F(WrapPiecesTest, PiecesLieWhereOneParagraphWrapsAtEveryWidth) {
  const size_t length = 4 * WrapPieces::kPieceChars;
  std::wstring paragraphs = Words(length);
  for (size_t at = 700; at < paragraphs.size(); at += 1300) paragraphs.insert(at, L"\r\n");
  struct Case {
    const char* name;
    std::wstring text;
    int breaks;  // at least; 0: none
  } cases[] = {
      {"words", Words(length), 3},
      // No blanks: the wraps fall between wide characters.
      {"wide characters", Fill(L"今天天气很好我们去公园散步。", length), 3},
      {"paragraphs of their own", paragraphs, 1},
      // One word as long as the text: it wraps where a hyphen is drawn, so it is never broken.
      {"no gap", Fill(L"abcdefghij", length), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pieces_->SetFixedWidth(340);
    plain_->SetFixedWidth(340);
    for (CRichEditUI* edit : {pieces_, plain_}) edit->SetText(L"");
    ASSERT_TRUE(WaitForWidth(340));
    Grow(c.text, 60);
    GtkTextView* view = ViewOf(pieces_);
    auto breaksAsWanted = [&] {
      const int count = WrapPieces::Of(view).BreakCount();
      return c.breaks ? count >= c.breaks : count == 0;
    };
    EXPECT_TRUE(breaksAsWanted()) << WrapPieces::Of(view).BreakCount();
    EXPECT_EQ(VisibleText(view), text::ToUtf8(c.text));
    EXPECT_EQ(pieces_->GetText(), c.text);
    EXPECT_TRUE(WaitFor([&] { return SameLayout(c.text); }, testsupport::kStateWaitMs))
        << "first misplaced character " << FirstMisplaced(pieces_, plain_, int(c.text.size()));
    // Scrolled to the end, as while a transcript grows: the same pixels.
    EXPECT_TRUE(
        WaitFor([&] { return Pixels(view) == Pixels(ViewOf(plain_)); }, testsupport::kStateWaitMs));

    // Narrower: the pieces are laid out again for the new wraps.
    const int wide = gtk_widget_get_allocated_width(GTK_WIDGET(view));
    pieces_->SetFixedWidth(250);
    plain_->SetFixedWidth(250);
    EXPECT_TRUE(WaitFor(
        [&] {
          return gtk_widget_get_allocated_width(GTK_WIDGET(view)) < wide && SameLayout(c.text);
        },
        testsupport::kStateWaitMs))
        << "first misplaced character " << FirstMisplaced(pieces_, plain_, int(c.text.size()));
    EXPECT_TRUE(breaksAsWanted()) << WrapPieces::Of(view).BreakCount();

    // A new word in the middle: what follows it is laid out again, what comes before stays.
    std::wstring changed = c.text;
    changed.insert(changed.size() / 2, L"inserted ");
    for (CRichEditUI* edit : {pieces_, plain_}) edit->SetText(changed);
    EXPECT_EQ(VisibleText(view), text::ToUtf8(changed));
    EXPECT_TRUE(WaitFor([&] { return SameLayout(changed); }, testsupport::kStateWaitMs))
        << "first misplaced character " << FirstMisplaced(pieces_, plain_, int(changed.size()));
  }
}

TEST_F(WrapPiecesTest, SelectionAndCopyAreInTheTextsOwnCharacters) {
  const std::wstring text = Words(4 * WrapPieces::kPieceChars);
  Grow(text, 60);
  GtkTextView* view = ViewOf(pieces_);
  const std::vector<int> breaks = BreakOffsets(view);
  ASSERT_GE(breaks.size(), 3u);

  // The word after each break is marked, and only it, as playback marks a spoken word.
  for (size_t i = 0; i < breaks.size(); ++i) {
    const int at = breaks[i] - static_cast<int>(i);  // its text position
    const size_t blank = text.find(L' ', at);
    const int end = static_cast<int>(blank);
    SCOPED_TRACE(at);
    pieces_->SetSel(at, end);
    GtkTextIter from, to;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(view), &from, &to));
    EXPECT_EQ(Slice(view, gtk_text_iter_get_offset(&from), gtk_text_iter_get_offset(&to), true),
              text::ToUtf8(text.substr(at, end - at)));
    int start = -1, stop = -1;
    pieces_->GetSel(start, stop);
    EXPECT_EQ(start, at);
    EXPECT_EQ(stop, end);
  }

  // A selection across every break copies (the view's own copy, as Ctrl+C) the text alone.
  const int from = 10, to = static_cast<int>(text.size()) - 10;
  pieces_->SetSel(from, to);
  ASSERT_TRUE(SetClipboardText(L"before"));
  g_signal_emit_by_name(view, "copy-clipboard");
  std::wstring copied;
  EXPECT_TRUE(PumpMessagesUntil([&] { return GetClipboardText(copied) && copied != L"before"; },
                                testsupport::kStateWaitMs));
  EXPECT_EQ(copied, text.substr(from, to - from));
}

// The changes the view's accessible tells, replayed on a copy of its text as a screen reader keeps
// one; and the carets it tells.
struct ToldChanges {
  std::wstring text;
  std::vector<int> carets;
  bool outOfRange = false;

  void Listen(AtkText* atk) {
    g_signal_connect(atk, "text-changed::insert",
                     G_CALLBACK(+[](AtkText* t, gint at, gint length, gpointer self) {
                       auto* told = static_cast<ToldChanges*>(self);
                       gchar* added = atk_text_get_text(t, at, at + length);
                       if (at < 0 || at > int(told->text.size()))
                         told->outOfRange = true;
                       else
                         told->text.insert(at, text::FromUtf8(added));
                       g_free(added);
                     }),
                     this);
    g_signal_connect(atk, "text-changed::delete",
                     G_CALLBACK(+[](AtkText*, gint at, gint length, gpointer self) {
                       auto* told = static_cast<ToldChanges*>(self);
                       if (at < 0 || at + length > int(told->text.size()))
                         told->outOfRange = true;
                       else
                         told->text.erase(at, length);
                     }),
                     this);
    g_signal_connect(atk, "text-caret-moved", G_CALLBACK(+[](AtkText*, gint at, gpointer self) {
                       static_cast<ToldChanges*>(self)->carets.push_back(at);
                     }),
                     this);
  }
};

// Where two long texts first differ ("same" when they don't), to keep a failure's report short.
std::string FirstDifference(const std::wstring& a, const std::wstring& b) {
  if (a == b) return "same";
  const size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  return "differ at " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ": \"" + text::ToUtf8(a.substr(at, 20)) + "\" against \"" +
         text::ToUtf8(b.substr(std::min(at, b.size()), 20)) + "\"";
}

std::wstring AtkSlice(AtkText* atk, int from, int to) {
  gchar* slice = atk_text_get_text(atk, from, to);
  const std::wstring result = slice ? text::FromUtf8(slice) : L"<null>";
  g_free(slice);
  return result;
}

// Where the accessible says the character is, from the view's own corner.
GdkRectangle AtkExtents(AtkText* atk, GtkWidget* view, int at) {
  GdkRectangle r{};
  atk_text_get_character_extents(atk, at, &r.x, &r.y, &r.width, &r.height, ATK_XY_WINDOW);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
  r.x -= x;
  r.y -= y;
  return r;
}

// The view's accessible, asked as the accessibility bus asks it: every offset it takes and tells
// is one of the text (a screen reader's offsets don't drift by one per break), and the changes it
// tells, replayed, give the text the view shows.
TEST_F(WrapPiecesTest, AccessibleCountsAndTellsInTheTextsOwnOffsets) {
  GtkTextView* view = ViewOf(pieces_);
  auto* atk = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(view)));
  auto* plainAtk = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(ViewOf(plain_))));
  ToldChanges told;
  told.text = AtkSlice(atk, 0, -1);
  told.Listen(atk);

  const std::wstring text = Words(4 * WrapPieces::kPieceChars);
  Grow(text, 60);
  ASSERT_TRUE(WaitFor([&] { return SameLayout(text); }, 5000));
  const std::vector<int> offsets = BreakOffsets(view);
  ASSERT_GE(offsets.size(), 3u);
  std::vector<int> breaks;  // text positions
  for (size_t i = 0; i < offsets.size(); ++i) breaks.push_back(offsets[i] - static_cast<int>(i));

  const int length = static_cast<int>(text.size());
  EXPECT_EQ(atk_text_get_character_count(atk), length);
  EXPECT_EQ(FirstDifference(AtkSlice(atk, 0, -1), text), "same");
  // Odd ranges: past the end, the end as -1.
  EXPECT_EQ(FirstDifference(AtkSlice(atk, 0, length + 100), text), "same");
  EXPECT_EQ(AtkSlice(atk, length + 5, length + 10), L"");
  EXPECT_EQ(AtkSlice(atk, length - 3, -1), text.substr(length - 3));
  EXPECT_EQ(atk_text_get_character_at_offset(atk, length), gunichar(0));
  EXPECT_FALSE(told.outOfRange);
  EXPECT_EQ(FirstDifference(told.text, text), "same");
  for (int at : breaks) {
    SCOPED_TRACE(at);
    EXPECT_EQ(AtkSlice(atk, at - 7, at + 7), text.substr(at - 7, 14));
    EXPECT_EQ(AtkSlice(atk, at, at), L"");
    EXPECT_EQ(atk_text_get_character_at_offset(atk, at), gunichar(text[at]));
    // Each character where the one-paragraph view has the same character.
    for (int c : {at - 1, at, at + 1}) {
      const GdkRectangle mine = AtkExtents(atk, GTK_WIDGET(view), c);
      const GdkRectangle plain = AtkExtents(plainAtk, GTK_WIDGET(ViewOf(plain_)), c);
      EXPECT_EQ(mine.y, plain.y) << c;
      EXPECT_EQ(mine.height, plain.height) << c;
      if (c != at - 1) {  // (a blank at a wrap has no fixed place)
        EXPECT_EQ(mine.x, plain.x) << c;
      }
    }
    int start = -1, end = -1;
    // (What the bus's text-at-offset query asks; GTK's view has no newer form of it.)
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* word =
        atk_text_get_text_at_offset(atk, at + 1, ATK_TEXT_BOUNDARY_WORD_START, &start, &end);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_LE(start, at + 1);
    EXPECT_GT(end, at + 1);
    EXPECT_EQ(text::FromUtf8(word ? word : ""), text.substr(start, end - start));
    g_free(word);
  }

  // The caret and the selection the program sets are told, and read, in text offsets; and what
  // is set through the accessible marks those characters.
  const int mark = breaks[1];
  pieces_->SetSel(mark, mark + 4);
  EXPECT_EQ(atk_text_get_caret_offset(atk), mark + 4);
  ASSERT_FALSE(told.carets.empty());
  EXPECT_EQ(told.carets.back(), mark + 4);
  ASSERT_EQ(atk_text_get_n_selections(atk), 1);
  int start = -1, end = -1;
  gchar* selected = atk_text_get_selection(atk, 0, &start, &end);
  EXPECT_EQ(start, mark);
  EXPECT_EQ(end, mark + 4);
  EXPECT_EQ(text::FromUtf8(selected ? selected : ""), text.substr(mark, 4));
  g_free(selected);
  EXPECT_TRUE(atk_text_set_selection(atk, 0, breaks[0] - 3, breaks[2] + 3));
  pieces_->GetSel(start, end);
  EXPECT_EQ(start, breaks[0] - 3);
  EXPECT_EQ(end, breaks[2] + 3);
  EXPECT_TRUE(atk_text_set_caret_offset(atk, breaks[2]));
  pieces_->GetSel(start, end);
  EXPECT_EQ(start, breaks[2]);
  EXPECT_EQ(end, breaks[2]);
  EXPECT_EQ(told.carets.back(), breaks[2]);

  // A change in the middle: the part after it goes and comes again, and the copy follows.
  std::wstring changed = text;
  changed.insert(changed.size() / 2, L"inserted ");
  pieces_->SetText(changed);
  ASSERT_TRUE(WaitFor([&] { return !WrapPieces::Of(view).Busy(); }, 3000));
  EXPECT_EQ(atk_text_get_character_count(atk), static_cast<int>(changed.size()));
  EXPECT_FALSE(told.outOfRange);
  EXPECT_EQ(FirstDifference(told.text, changed), "same");
  // Laid out again at a new width, the text told stays as it is.
  const int wide = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  plain_->SetText(changed);
  for (CRichEditUI* edit : {pieces_, plain_}) edit->SetFixedWidth(250);
  ASSERT_TRUE(WaitFor(
      [&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(view)) < wide && SameLayout(changed);
      },
      5000));
  EXPECT_GE(WrapPieces::Of(view).BreakCount(), 3);
  EXPECT_EQ(FirstDifference(told.text, changed), "same");
  EXPECT_EQ(FirstDifference(AtkSlice(atk, 0, -1), changed), "same");
  g_signal_handlers_disconnect_by_data(atk, &told);
}
