// The UI thread's cost of one partial-text update of a transcript, as the window makes it: the
// whole text so far set on the rich edit (the new words at its end), then scrolled to the end.
// Measured at 8k and 96k characters (a two-hour recording's transcript is near the latter):
// the UI thread's CPU time from the update until everything it caused (layout, drawing) is done,
// and the wall time of the SetText call alone. Medians over repeated updates.
// Run under the test display: scripts/test-env.sh build/tests/transcript_update_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/ui/UIlib.h"
#include "platform/ui/WidgetPaint.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the main loop for the given time, so that idle layout and frame drawing happen.
void Pump(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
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

void TranscriptUpdate(benchmark::State& state) {
  InitMessageLayer();  // this thread is the UI thread
  if (!CPaintManagerUI::InitToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  const size_t chars = size_t(state.range(0));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* host = NewLayoutFixed();
  gtk_container_add(GTK_CONTAINER(window), host);
  gtk_widget_set_size_request(host, 640, 420);
  CPaintManagerUI pm;
  CDialogBuilder builder;
  builder.LoadText(R"(<Window size="640,420"><Font id="0" name="Sans" size="13" default="true"/>
      <VerticalLayout><RichEdit name="transcript" readonly="true"/></VerticalLayout></Window>)");
  pm.AttachDialog(builder.Create(nullptr, &pm));
  pm.SetClientSize(640, 420);
  pm.RealizeInto(host);
  gtk_widget_show_all(window);
  auto* edit = static_cast<CRichEditUI*>(pm.FindControl(L"transcript"));
  std::wstring text = Words(chars, 0);
  edit->SetText(text);
  edit->EndDown();
  Pump(std::chrono::milliseconds(500));

  std::vector<double> cpu, call;
  size_t next = 0;
  for (auto _ : state) {
    text += Words(48, ++next * 7);  // about a second of speech
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    edit->SetText(text);
    edit->EndDown();
    const auto t1 = std::chrono::steady_clock::now();
    Pump(std::chrono::milliseconds(120));
    const double spent = ThreadCpuSeconds() - cpu0;
    cpu.push_back(spent);
    call.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(spent);
  }
  state.counters["chars"] = double(text.size());
  state.counters["ui_cpu_ms_median"] = Median(cpu) * 1000;
  state.counters["settext_ms_median"] = Median(call) * 1000;
  gtk_widget_destroy(window);
}
BENCHMARK(TranscriptUpdate)
    ->Arg(8 * 1024)
    ->Arg(96 * 1024)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
