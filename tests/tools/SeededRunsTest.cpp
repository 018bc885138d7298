// Seeded runs of every method on the example projects give exactly the figures recorded
// here. Any change to the random draws, the order of the evaluations or the arithmetic of
// a method shows up as a changed digit; a deliberate change must record new figures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

struct TRecordedRun {
  const char* example;
  std::vector<std::string> options;
  std::vector<const char*> parameters;  // the JSON literals, in the model's order
  const char* loss;
  int steps;
  // The losses of the distinct minima a global search lists, best first (none elsewhere).
  std::vector<const char*> minima = {};
};

const std::vector<TRecordedRun>& RecordedRuns() {
  static const std::vector<TRecordedRun> runs = {
      {"decay",
       {"--method", "0", "--max-steps", "3000"},
       {"9.8309548497986317", "0.4815140517545895", "1.9449722610990494"},
       "0.0073780532652934399",
       3000},
      {"decay",
       {"--method", "1", "--max-steps", "3000"},
       {"9.9739059071255927", "0.49254906949626603", "1.9641232649347204"},
       "0.007118701080516431",
       3000},
      {"decay",
       {"--method", "2", "--max-steps", "400"},
       {"6.2018106358140068", "0.3436285677224607", "1.8137576406472897"},
       "0.12827347358211152",
       400},
      {"decay",
       {"--method", "3"},
       {"9.9771728515625", "0.49309082031250001", "1.9659423828125"},
       "0.0071180143242584393",
       103},
      {"decay",
       {"--method", "4"},
       {"9.9779998328053168", "0.49307918085559205", "1.965834147158706"},
       "0.0071180420349621258",
       60},
      {"oscillation",
       {"--method", "0", "--max-steps", "3000"},
       {"2.9617241615251286", "0.2979827528344387", "1.9961268884111787", "0.50461352667986092"},
       "0.070008645778024528",
       3000},
      {"oscillation",
       {"--method", "1", "--max-steps", "3000"},
       {"2.9518180531273255", "0.29346814541211164", "2.000072793941134", "0.501632389123852"},
       "0.06691295273212268",
       3000},
      {"oscillation",
       {"--method", "2"},
       {"2.9542515415449033", "0.29392652205313058", "1.9996315486768825", "0.50214683247459713"},
       "0.066857139475791458",
       105},
      {"oscillation",
       {"--method", "3"},
       {"2.9554443359375", "0.29399414062500001", "1.9996093749999999", "0.50214843750000004"},
       "0.066852919060754537",
       37},
      {"oscillation",
       {"--method", "4"},
       {"2.9560723312782264", "0.29412333126164525", "1.9997110527921584", "0.50192018052405851"},
       "0.066851065961108902",
       22},
      // The likelihood anneals Sigma with the parameters, one more draw per step.
      {"michaelis",
       {"--method", "1", "--loss", "4", "--schedule", "3", "--max-steps", "3000"},
       {"2.4996489694140545", "0.80496740760640595"},
       "-27.136682697583204",
       3000},
      // Levenberg-Marquardt: the squared losses in one solve, the absolute ones by
      // reweighting, the likelihood with Sigma set at the end.
      {"decay",
       {"--method", "5"},
       {"9.9740687331941462", "0.49291014149180423", "1.9656289044598396"},
       "0.0071179334675618754",
       12},
      {"oscillation",
       {"--method", "5"},
       {"2.9560607301977648", "0.29412196581363037", "1.999710937691044", "0.50192013115688106"},
       "0.066851065680438901",
       8},
      {"michaelis",
       {"--method", "5", "--loss", "1"},
       {"2.5206495376721771", "0.83102855738231274"},
       "0.22496848644753753",
       372},
      {"michaelis",
       {"--method", "5", "--loss", "4"},
       {"2.5314199458167272", "0.84361365966174873"},
       "-28.711145843541573",
       19},
      // The global search: its chains and their least-squares polish, and the pattern-search
      // polish of a loss without residuals; the same whatever the number of threads. On decay
      // and michaelis every chain's first polish finds the one minimum, so none anneals.
      {"decay",
       {"--method", "6"},
       {"9.9740687338703751", "0.49291014151662832", "1.9656289045041546"},
       "0.0071179334675618693",
       0,
       {"0.0071179334675618693"}},
      {"oscillation",
       {"--method", "6", "--threads", "3"},
       {"2.9560607298855373", "0.29412196574445865", "1.9997109376929381", "0.5019201311712792"},
       "0.06685106568043854",
       6000,
       {"0.06685106568043854", "0.06685106568043872", "0.066851065680438845",
        "0.066851065680438845", "31.763468989998714"}},
      {"michaelis",
       {"--method", "6", "--loss", "5", "--threads", "1"},
       {"2.5314199422490762", "0.84361370584210105"},
       "71.137018441938451",
       0,
       {"71.137018441938451"}},
  };
  return runs;
}

TEST(SeededRuns, EveryMethodRepeatsItsRecordedFiguresDigitForDigit) {
  for (const TRecordedRun& recorded : RecordedRuns()) {
    std::vector<std::string> args = {"fit",     ExamplePath(std::string(recorded.example) + ".sa"),
                                     "--seed",  "5",
                                     "--quiet", "--json"};
    args.insert(args.end(), recorded.options.begin(), recorded.options.end());
    std::string label = recorded.example;
    for (const std::string& option : recorded.options) label += " " + option;
    const TToolResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
    const TJson json = ParseJson(r.out);
    const TJson& params = json["parameters"];
    ASSERT_EQ(params.members.size(), recorded.parameters.size()) << label;
    for (std::size_t i = 0; i < recorded.parameters.size(); ++i) {
      EXPECT_EQ(params.members[i].second.text, recorded.parameters[i])
          << label << " " << params.members[i].first;
    }
    EXPECT_EQ(json["loss"].text, recorded.loss) << label;
    EXPECT_EQ(json["steps"].number, recorded.steps) << label;
    const TJson& minima = json["minima"];
    ASSERT_EQ(minima.items.size(), recorded.minima.size()) << label;
    for (std::size_t i = 0; i < recorded.minima.size(); ++i) {
      EXPECT_EQ(minima.items[i]["loss"].text, recorded.minima[i]) << label << " minimum " << i;
    }
  }
}

}  // namespace
}  // namespace sa::test
