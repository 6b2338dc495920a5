// Word timings of the speech host against the audio itself (where ffmpeg hears silence), and on
// short utterances against pocketsphinx run directly on the same file.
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

// Silence, then sentences with a pause after each (pauses[i % size] after sentence i), as one
// 16 kHz mono WAV with a bare 44-byte header (what pocketsphinx_continuous skips).
std::string MakeUtterances(const std::string& folder, const std::vector<std::string>& sentences,
                           double lead, const std::vector<double>& pauses,
                           int wordsPerMinute = 120) {
  auto silence = [&](double seconds) {
    return testsupport::MakeToneWav(folder, seconds, 0,
                                    "gap" + std::to_string(int(seconds * 1000)) + ".wav");
  };
  std::ofstream list(folder + "/list.txt");
  if (lead > 0) list << "file '" << silence(lead) << "'\n";
  for (size_t i = 0; i < sentences.size(); ++i) {
    const std::string wav = testsupport::MakeSpeechWav(
        folder, sentences[i], "s" + std::to_string(i) + ".wav", wordsPerMinute);
    const std::string gap = silence(pauses[i % pauses.size()]);
    if (wav.empty() || gap.empty()) return "";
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

struct Span {
  double start = 0, end = 0;  // seconds
};

// The stretches of at least minSeconds that ffmpeg's silencedetect finds silent (below -45 dB);
// one that runs to the end of the audio ends at its duration.
std::vector<Span> Silences(const std::string& wav, double minSeconds, double duration) {
  std::string output;
  std::vector<Span> silences;
  if (!testsupport::RunProgram(
          {"ffmpeg", "-nostdin", "-i", wav, "-af",
           "silencedetect=noise=-45dB:d=" + std::to_string(minSeconds), "-f", "null", "-"},
          &output))
    return silences;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (auto at = line.find("silence_start: "); at != std::string::npos) {
      silences.push_back({atof(line.c_str() + at + 15), duration});
    } else if (auto at = line.find("silence_end: "); at != std::string::npos && !silences.empty()) {
      silences.back().end = atof(line.c_str() + at + 13);
    }
  }
  return silences;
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

// Pairs of indices of the longest order-keeping sequence of words the two lists share with
// starts at most `within` seconds apart.
std::vector<std::pair<size_t, size_t>> Align(const std::vector<Word>& a, const std::vector<Word>& b,
                                             double within) {
  auto same = [&](size_t i, size_t j) {
    return a[i].text == b[j].text && std::fabs(a[i].start - b[j].start) <= within;
  };
  std::vector<std::vector<int>> best(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      best[i][j] = same(i, j) ? best[i + 1][j + 1] + 1 : std::max(best[i + 1][j], best[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (same(i, j) && best[i][j] == best[i + 1][j + 1] + 1) {
      pairs.push_back({i++, j++});
    } else if (best[i + 1][j] >= best[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

// Words in order, each starting and ending inside the audio.
void ExpectOrderedInside(const std::vector<Word>& words, double seconds) {
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_GE(words[i].start, 0.0) << words[i].text;
    EXPECT_LE(words[i].start, words[i].end) << words[i].text << " at " << words[i].start;
    EXPECT_LE(words[i].end, seconds) << words[i].text << " at " << words[i].start;
    if (i) EXPECT_GE(words[i].start, words[i - 1].start) << words[i].text << " (word " << i << ")";
  }
}

// Several short utterances apart: every word lies on one of them, and where the host and
// pocketsphinx_continuous hear the same words, at the same times. (The tool splits utterances
// where its voice detection does and feeds the decoder differently, so the two hear some words
// differently; on utterances this short its times are right.)
TEST(SpeechTimings, WordsOfSeveralUtterancesLieOnTheirSpeechWherePocketsphinxHearsThem) {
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
                     0, {1.5});
  ASSERT_FALSE(wav.empty());
  const double seconds = testsupport::MediaDuration(wav);
  ASSERT_GE(seconds, 30.0);

  std::vector<Word> direct;
  std::thread tool([&] { direct = RecogniseDirectly(wav); });
  const std::vector<Word> host = RecogniseThroughHost(server, wav, seconds);
  tool.join();
  ASSERT_GE(direct.size(), 20u);
  ASSERT_GE(host.size(), 20u);
  ExpectOrderedInside(host, seconds);
  // Spread over the whole recording, not bunched at its start.
  EXPECT_GT(host.back().start, seconds - 10);

  // The gaps between the sentences (espeak ends each with half a second of quiet of its own).
  const std::vector<Span> gaps = Silences(wav, 1.2, seconds);
  ASSERT_EQ(gaps.size(), 5u);
  for (const auto& w : host)
    for (const auto& gap : gaps)
      EXPECT_FALSE(w.end > gap.start + 0.15 && w.start < gap.end - 0.15)
          << "\"" << w.text << "\" " << w.start << "-" << w.end << " in the gap " << gap.start
          << "-" << gap.end;

  const auto pairs = Align(host, direct, 0.3);
  EXPECT_GE(pairs.size() * 2, direct.size())
      << pairs.size() << " of the tool's " << direct.size() << " words at its times";
}

// About a minute of sentences with pauses too short for one utterance to end at each: the
// decoder's own stream offsets drift here, and every time must still match the audio.
TEST(SpeechTimings, WordsOfAMinuteOfBarelyPausedSpeechStayOnTheSpeech) {
  BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  const double lead = 1.0;
  const std::string wav =
      MakeUtterances(folder.path(),
                     {"The weather was fine this morning, so we walked down to the river.",
                      "My sister carried a basket of bread and cheese.",
                      "We sat under an old tree and watched the boats go by.",
                      "A small dog ran along the bank and barked at the ducks.",
                      "After lunch we followed the path up the hill to the village.",
                      "The shops were open and the market was full of people.",
                      "I bought a newspaper and a bag of apples for the evening.",
                      "On the way home it started to rain, but we did not mind.",
                      "We talked about the summer and the places we would like to visit.",
                      "My sister wants to see the mountains in the north.",
                      "I would rather spend a week by the sea with a good book.",
                      "When we reached the house, the kitchen was warm and the kettle was on.",
                      "Our mother had made soup with carrots and potatoes.",
                      "We ate at the big table and told her about the day.",
                      "Later the rain stopped and the sky turned clear again.",
                      "We went outside to look at the stars before we went to bed.",
                      "In the morning the garden was wet and the air smelled of grass.",
                      "My father fixed the gate and painted the fence green.",
                      "The children played football in the field behind the school."},
                     lead, {0.1, 0.25, 0.15, 0.3, 0.2}, 175);
  ASSERT_FALSE(wav.empty());
  const double seconds = testsupport::MediaDuration(wav);
  ASSERT_GE(seconds, 60.0);
  const std::vector<Span> silences = Silences(wav, 0.4, seconds);
  // The lead, the pauses after the sentences (espeak's own and the added), the end.
  ASSERT_GE(silences.size(), 10u);
  ASSERT_LT(silences[0].start, 0.01);
  const double speechStart = silences[0].end;
  const double speechEnd = silences.back().end >= seconds - 0.01 ? silences.back().start : seconds;

  const std::vector<Word> host = RecogniseThroughHost(server, wav, seconds);
  ASSERT_GE(host.size(), 60u);
  ExpectOrderedInside(host, seconds);
  EXPECT_NEAR(host.front().start, speechStart, 0.5) << host.front().text;
  EXPECT_NEAR(host.back().end, speechEnd, 1.0) << host.back().text;
  // A word may take in a frame or two of the quiet around it, no more.
  for (const auto& w : host)
    for (const auto& quiet : silences)
      EXPECT_FALSE(w.start > quiet.start + 0.05 && w.start < quiet.end - 0.05)
          << "\"" << w.text << "\" starts at " << w.start << " in the silence " << quiet.start
          << "-" << quiet.end;
  printf(
      "%zu words; first \"%s\" at %.2f s (speech from %.2f s), last \"%s\" ends at %.2f s "
      "(speech until %.2f s of %.2f s), %zu silences of 0.4 s or more\n",
      host.size(), host.front().text.c_str(), host.front().start, speechStart,
      host.back().text.c_str(), host.back().end, speechEnd, seconds, silences.size());
}

}  // namespace
