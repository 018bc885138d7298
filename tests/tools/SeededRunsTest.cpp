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

// Fits example projects with a fixed seed and compares the tool's JSON answer with figures kept in
// a table. RecordedRuns supplies one entry per run, and the test turns each into a command line,
// runs the tool and checks parameters, loss and step count in turn. Parameters and loss are held
// as text, because the comparison is meant to be of digits and not of nearly equal numbers. The
// entries do not depend on each other, but each one's options must begin with "--method" and its
// number, which the failure label uses.
struct TRecordedRun {
  const char* example;
  std::vector<std::string> options;
  std::vector<const char*> parameters;  // the JSON literals, in the model's order
  const char* loss;
  int steps;
};

const std::vector<TRecordedRun>& RecordedRuns() {
  // A run that reaches --max-steps records that limit as its step count, as with 3000. The runs
  // without the option record counts such as 103 or 60, so for these a changed stopping point
  // shows as well, even if the figures happen to agree.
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
  };
  return runs;
}

TEST(SeededRuns, EveryMethodRepeatsItsRecordedFiguresDigitForDigit) {
  for (const TRecordedRun& recorded : RecordedRuns()) {
    // The recorded figures belong to this seed; another seed needs a whole new table. The options
    // of the entry follow these common arguments.
    std::vector<std::string> args = {"fit",     ExamplePath(std::string(recorded.example) + ".sa"),
                                     "--seed",  "5",
                                     "--quiet", "--json"};
    args.insert(args.end(), recorded.options.begin(), recorded.options.end());
    // The second option is the method number, so a label reads "decay method 3".
    const std::string label = std::string(recorded.example) + " method " + recorded.options[1];
    const TToolResult r = RunTool(args);
    // A failed run leaves no figures to parse, so the test stops here and later entries are not
    // tried.
    ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
    const TJson json = ParseJson(r.out);
    const TJson& params = json["parameters"];
    // The sizes must agree before the loop indexes both lists; a surplus or missing parameter ends
    // the test here.
    ASSERT_EQ(params.members.size(), recorded.parameters.size()) << label;
    for (std::size_t i = 0; i < recorded.parameters.size(); ++i) {
      // The member's text is the literal as the tool wrote it, so even another spelling of the
      // same value, such as "0.30" for "0.3", is a difference. Members keep their written order,
      // so a changed parameter order fails too.
      EXPECT_EQ(params.members[i].second.text, recorded.parameters[i])
          << label << " " << params.members[i].first;
    }
    EXPECT_EQ(json["loss"].text, recorded.loss) << label;
    // Steps are small whole numbers that a double holds exactly, so comparing them as numbers
    // loses nothing.
    EXPECT_EQ(json["steps"].number, recorded.steps) << label;
  }
}

}  // namespace
}  // namespace sa::test
