// The UI thread's cost of one partial-text update of a transcript, as the window makes it: the
// whole text so far set on the rich edit (the new words at its end), then scrolled to the end.
// Against it, in the same run and with the same font, size and wrapping, a plain GtkTextView
// that appends the new words to its buffer and scrolls to the end. The two sides take turns,
// update by update. Cases: 8 minutes, 30 minutes and 2 hours of speech at 17 characters a
// second. Figure per update: the UI thread's CPU time from the update until everything it caused
// (layout, drawing) is done. Printed: each side's median with its quartiles, and the median of
// the pair ratios (reference / project) with their quartiles.
// Also printed: the cost of showing the whole text at once (once per case, not a median).
// Run under the test display: scripts/test-env.sh build/tests/transcript_update_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WidgetPaint.h"
#include "support/PairedRuns.h"

namespace {

constexpr int kCharsPerSecond = 17;  // read speech
constexpr int kWidth = 640, kHeight = 420;
constexpr int kWarmUpdates = 3;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the main loop until it has had nothing to do for a while (idle layout and frame drawing
// done), at least for the given time and at most for two seconds.
void Settle(std::chrono::milliseconds least) {
  const auto start = std::chrono::steady_clock::now();
  auto quietSince = start;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::seconds(2)) return;
    if (g_main_context_pending(nullptr)) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      quietSince = std::chrono::steady_clock::now();
    } else if (now - start >= least && now - quietSince >= std::chrono::milliseconds(40)) {
      return;
    }
    g_usleep(1000);
  }
}

std::wstring Words(size_t chars, size_t from) {
  std::wstring text;
  for (size_t i = from; text.size() < chars; ++i)
    text += L"word" + std::to_wstring(i % 1000) + (i % 12 == 11 ? L". " : L" ");
  return text.substr(0, chars);
}

GtkWidget* ShowWindow(GtkWidget* child, int x) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_window_move(GTK_WINDOW(window), x, 0);
  gtk_widget_show_all(window);
  return window;
}

// The project's side: the transcript control from a layout, as the main window has it.
struct ProjectSide {
  CPaintManagerUI pm;
  CRichEditUI* edit = nullptr;
  GtkWidget* window = nullptr;
  std::string font;

  bool Create() {
    GtkWidget* host = NewLayoutFixed();
    gtk_widget_set_size_request(host, kWidth, kHeight);
    CDialogBuilder builder;
    builder.LoadText(R"(<Window size="640,420">
        <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
        <VerticalLayout><RichEdit name="transcript" readonly="true"/></VerticalLayout></Window>)");
    pm.AttachDialog(builder.Create(nullptr, &pm));
    pm.SetClientSize(kWidth, kHeight);
    pm.RealizeInto(host);
    window = ShowWindow(host, 0);
    edit = static_cast<CRichEditUI*>(pm.FindControl(L"transcript"));
    font = pm.GetPangoFontSpec(0);
    return edit != nullptr;
  }
  void Update(const std::wstring& whole, const std::wstring&) {
    edit->SetText(whole);
    edit->EndDown();
  }
};

// The reference: a plain GtkTextView in a scrolled window that appends the new part.
struct ReferenceSide {
  GtkWidget* window = nullptr;
  GtkTextView* view = nullptr;

  void Create(const std::string& font) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroller, kWidth, kHeight);
    view = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(view, 4);
    gtk_text_view_set_right_margin(view, 4);
    gtk_text_view_set_editable(view, FALSE);
    gtk_text_view_set_cursor_visible(view, FALSE);
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_font(GTK_WIDGET(view), desc);
    G_GNUC_END_IGNORE_DEPRECATIONS
    pango_font_description_free(desc);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(view));
    window = ShowWindow(scroller, kWidth + 20);
  }
  void Update(const std::wstring&, const std::wstring& added) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    const std::string utf8 = text::ToUtf8(added);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, utf8.data(), int(utf8.size()));
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(view, mark);
    gtk_text_buffer_delete_mark(buffer, mark);
  }
};

template <typename Side>
double TimedUpdate(Side& side, const std::wstring& whole, const std::wstring& added) {
  const double cpu0 = ThreadCpuSeconds();
  side.Update(whole, added);
  Settle(std::chrono::milliseconds(120));
  return ThreadCpuSeconds() - cpu0;
}

void TranscriptUpdate(benchmark::State& state) {
  InitMessageLayer();  // this thread is the UI thread
  if (!CPaintManagerUI::InitToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  const size_t chars = size_t(state.range(0)) * 60 * kCharsPerSecond;
  ProjectSide project;
  if (!project.Create()) {
    state.SkipWithError("no transcript control");
    return;
  }
  ReferenceSide reference;
  reference.Create(project.font);
  Settle(std::chrono::milliseconds(300));

  // The whole text at once, as the result page gets it.
  std::wstring text = Words(chars, 0);
  const double projectFirst = TimedUpdate(project, text, text);
  const double referenceFirst = TimedUpdate(reference, text, text);
  Settle(std::chrono::milliseconds(500));

  std::vector<double> ours, theirs, ratios;
  size_t next = 0;
  auto grow = [&] {
    const std::wstring added = Words(kCharsPerSecond * 3, ++next * 7);  // 3 s of speech
    text += added;
    return added;
  };
  for (int i = 0; i < kWarmUpdates; ++i) {
    const std::wstring added = grow();
    TimedUpdate(project, text, added);
    TimedUpdate(reference, text, added);
  }
  for (auto _ : state) {
    // Turns alternate which side goes first.
    const std::wstring added = grow();
    double mine = 0, plain = 0;
    if (next % 2) {
      mine = TimedUpdate(project, text, added);
      plain = TimedUpdate(reference, text, added);
    } else {
      plain = TimedUpdate(reference, text, added);
      mine = TimedUpdate(project, text, added);
    }
    ours.push_back(mine * 1000);
    theirs.push_back(plain * 1000);
    ratios.push_back(plain / std::max(mine, 1e-6));
    state.SetIterationTime(mine);
  }
  state.counters["chars"] = double(text.size());
  state.counters["ui_ms_median"] = bench::Quantile(ours, 0.5);
  state.counters["plain_ms_median"] = bench::Quantile(theirs, 0.5);
  state.counters["plain_over_ui"] = bench::Quantile(ratios, 0.5);
  std::printf(
      "%3d min, %6zu chars: transcript control %6.1f ms [%.1f-%.1f], plain GtkTextView %6.1f ms "
      "[%.1f-%.1f], plain/control %.2f [%.2f-%.2f] (medians [quartiles] over %zu updates)\n",
      int(state.range(0)), text.size(), bench::Quantile(ours, 0.5), bench::Quantile(ours, 0.25),
      bench::Quantile(ours, 0.75), bench::Quantile(theirs, 0.5), bench::Quantile(theirs, 0.25),
      bench::Quantile(theirs, 0.75), bench::Quantile(ratios, 0.5), bench::Quantile(ratios, 0.25),
      bench::Quantile(ratios, 0.75), ours.size());
  std::printf("%3d min: the whole text shown at once: transcript control %.1f ms, plain %.1f ms\n",
              int(state.range(0)), projectFirst * 1000, referenceFirst * 1000);
  std::fflush(stdout);
  gtk_widget_destroy(project.window);
  gtk_widget_destroy(reference.window);
}
// Minutes of speech.
BENCHMARK(TranscriptUpdate)
    ->Arg(8)
    ->Arg(30)
    ->Arg(120)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
