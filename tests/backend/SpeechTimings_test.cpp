// Word timings of the speech host on a recording of several utterances, against pocketsphinx run
// directly on the same file.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

using testsupport::BackendServer;

namespace {

struct Word {
  std::string text;
  double start = 0, end = 0;  // seconds
};

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Sentences with a pause after each, as one 16 kHz mono WAV with a bare 44-byte header (what
// pocketsphinx_continuous skips).
std::string MakeUtterances(const std::string& folder, const std::vector<std::string>& sentences,
                           double pause) {
  const std::string gap = testsupport::MakeToneWav(folder, pause, 0, "gap.wav");
  if (gap.empty()) return "";
  std::ofstream list(folder + "/list.txt");
  for (size_t i = 0; i < sentences.size(); ++i) {
    const std::string wav =
        testsupport::MakeSpeechWav(folder, sentences[i], "s" + std::to_string(i) + ".wav");
    if (wav.empty()) return "";
    list << "file '" << wav << "'\nfile '" << gap << "'\n";
  }
  list.close();
  const std::string out = folder + "/utterances.wav";
  return testsupport::RunProgram({"ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "concat",
                                  "-safe",
                                  "0",
                                  "-i",
                                  folder + "/list.txt",
                                  "-map_metadata",
                                  "-1",
                                  "-fflags",
                                  "+bitexact",
                                  "-flags:a",
                                  "+bitexact",
                                  "-c:a",
                                  "pcm_s16le",
                                  out})
             ? out
             : "";
}

// "word start end confidence" lines of pocketsphinx_continuous -time yes, without the
// utterance and silence markers; "the(2)" is the word "the".
std::vector<Word> RecogniseDirectly(const std::string& wav) {
  std::string output;
  std::vector<Word> words;
  if (!testsupport::RunProgram(
          {"pocketsphinx_continuous", "-infile", wav, "-time", "yes", "-logfn", "/dev/null"},
          &output))
    return words;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Word w;
    double confidence = 0;
    std::string rest;
    if (!(fields >> w.text >> w.start >> w.end >> confidence) || (fields >> rest)) continue;
    if (w.text[0] == '<' || w.text[0] == '[' || w.text[0] == '+') continue;
    if (auto paren = w.text.find('('); paren != std::string::npos && paren > 0)
      w.text.resize(paren);
    words.push_back(w);
  }
  return words;
}

std::vector<Word> RecogniseThroughHost(const BackendServer& server, const std::string& wav,
                                       double seconds) {
  std::vector<Word> words;
  Json::Value upload =
      Parse(backendtest::SpeechUpload(server, wav, "en-US", int(std::ceil(seconds))));
  EXPECT_EQ(upload["result"].asInt(), 1) << upload.toStyledString();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value reply =
        Parse(backendtest::SpeechPrint(server, upload["md5_code"].asString(), "en-US"));
    if (reply["result"].asInt() != 1) {
      ADD_FAILURE() << reply.toStyledString();
      return words;
    }
    if (reply["is_complete"].asBool()) {
      const std::string txt = reply["txt"].asString();
      const auto marker = txt.find("\ntime:");
      if (marker == std::string::npos) return words;
      for (const auto& item : Parse(txt.substr(marker + 6))) {
        const double start = item["Offset"].asInt64() / 1e7;
        words.push_back({item["Word"].asString(), start, start + item["Duration"].asInt64() / 1e7});
      }
      return words;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ADD_FAILURE() << "no final text within five minutes";
  return words;
}

// Pairs of indices of the longest common word sequence.
std::vector<std::pair<size_t, size_t>> Align(const std::vector<Word>& a,
                                             const std::vector<Word>& b) {
  std::vector<std::vector<int>> best(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      best[i][j] = a[i].text == b[j].text ? best[i + 1][j + 1] + 1
                                          : std::max(best[i + 1][j], best[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i].text == b[j].text) {
      pairs.push_back({i++, j++});
    } else if (best[i + 1][j] >= best[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

TEST(SpeechTimings, EveryWordOfALongRecordingIsWherePocketsphinxHearsIt) {
  BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  const std::string wav =
      MakeUtterances(folder.path(),
                     {"the weather is fine today and the sun is shining over the hills",
                      "please open the window before you leave the house in the morning",
                      "seven eight nine ten eleven twelve thirteen fourteen fifteen",
                      "my brother bought a new car last week and drove it to the city",
                      "we will meet again at the station after dinner on friday evening"},
                     1.5);
  ASSERT_FALSE(wav.empty());
  const double seconds = testsupport::MediaDuration(wav);
  ASSERT_GE(seconds, 30.0);

  std::vector<Word> direct;
  std::thread tool([&] { direct = RecogniseDirectly(wav); });
  const std::vector<Word> host = RecogniseThroughHost(server, wav, seconds);
  tool.join();
  ASSERT_GE(direct.size(), 20u);
  ASSERT_GE(host.size(), 20u);

  // Offsets never go back, and the last word ends within the audio.
  for (size_t i = 1; i < host.size(); ++i)
    EXPECT_GE(host[i].start, host[i - 1].start) << host[i].text << " at " << host[i].start;
  EXPECT_LE(host.back().end, seconds);
  // Spread over the whole recording, not bunched at its start.
  EXPECT_GT(host.back().start, seconds - 10);

  // Each word the two share lies where the tool puts it, and they share nearly all.
  const auto pairs = Align(host, direct);
  EXPECT_GE(pairs.size() * 10, std::max(host.size(), direct.size()) * 9)
      << pairs.size() << " shared of " << host.size() << " and " << direct.size();
  for (const auto& [h, d] : pairs)
    EXPECT_NEAR(host[h].start, direct[d].start, 0.3)
        << "\"" << host[h].text << "\" (word " << h << ")";
}

}  // namespace
