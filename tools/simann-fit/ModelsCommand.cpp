// "models": the library of standard models, as aligned text or as one JSON object; "guess":
// the start values the library's rule computes for a project's data.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "HelpText.h"
#include "JsonWriter.h"
#include "LibraryModel.h"
#include "NumberFormat.h"
#include "base/Messages.h"
#include "engine/settings/RunSettings.h"
#include "models/ModelUse.h"

namespace sa::cli {
namespace {

// Two commands read the model library. Each parses its arguments inside a try block, so a
// TUsageError ends as a usage report before a project is loaded or a result printed. The listing
// is built whole in memory, as JSON or as aligned columns, and then written once. The guess loads
// a project, settles on a model, has its start values computed from the rows and prints them;
// nothing is saved. A bound that is absent becomes a JSON null, so both bound keys are there for
// every parameter.
void WriteBound(TJsonWriter& json, const std::optional<double>& bound) {
  if (bound) {
    json.Number(*bound);
  } else {
    json.Null();
  }
}

// Begin and End calls must pair up in nesting order, because the writer's text is complete only
// once every container is closed. The line break is added here, after the outermost object.
std::string ModelsJson() {
  TJsonWriter json;
  json.BeginObject();
  json.Key("models");
  json.BeginArray(true);
  for (const models::TLibraryModel& model : models::ModelLibrary()) {
    json.BeginObject();
    json.Key("id");
    json.String(model.Id);
    json.Key("name");
    json.String(model.Name);
    json.Key("family");
    json.String(model.Family);
    json.Key("formula");
    json.String(model.Formula);
    json.Key("exact_start");
    json.Bool(model.ExactStart);
    json.Key("parameters");
    json.BeginArray(true);
    for (const models::TModelParameter& p : model.Parameters) {
      json.BeginObject();
      json.Key("name");
      json.String(p.Name);
      json.Key("meaning");
      json.String(p.Meaning);
      json.Key("lower");
      WriteBound(json, p.Lower);
      json.Key("upper");
      WriteBound(json, p.Upper);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text() + "\n";
}

// One line per model under its family's title: id, name and formula in aligned columns.
std::string ModelsText() {
  // A first pass finds the widest id and name, since the padding of even the first row depends on
  // all models.
  std::size_t idWidth = 0;
  std::size_t nameWidth = 0;
  for (const models::TLibraryModel& model : models::ModelLibrary()) {
    idWidth = std::max(idWidth, model.Id.size());
    nameWidth = std::max(nameWidth, model.Name.size());
  }
  std::string text;
  std::string family;
  for (const models::TLibraryModel& model : models::ModelLibrary()) {
    // A title is written whenever the family differs from the previous model's, so a family gets a
    // single title only if its models stand next to each other in the library.
    if (model.Family != family) {
      family = model.Family;
      text += (text.empty() ? "" : "\n") + family + "\n";
    }
    // The padding fills up to the widest entry plus two blanks: with idWidth 6, an id of 4
    // characters is followed by 6 - 4 + 2 = 4 blanks. The width is a maximum, so the unsigned
    // subtraction cannot wrap.
    text += "  " + model.Id + std::string(idWidth - model.Id.size() + 2, ' ') + model.Name +
            std::string(nameWidth - model.Name.size() + 2, ' ') + model.Formula + "\n";
  }
  return text;
}

}  // namespace

int ModelsCommand(std::vector<std::string> args) {
  bool json = false;
  try {
    TArgCursor cursor(std::move(args));
    while (!cursor.AtEnd()) {
      if (!cursor.NextIsOption()) {
        // The end is tested again after NextIsOption, so Take is not called with no argument left.
        if (cursor.AtEnd()) break;
        throw TUsageError("unexpected argument '" + cursor.Take() + "'");
      }
      if (cursor.Flag("--help") || cursor.Flag("-h")) {
        std::fputs(ModelsHelp(), stdout);
        return ExitSuccess;
      } else if (cursor.Flag("--json")) {
        json = true;
      } else {
        throw TUsageError("unknown option '" + cursor.Take() + "'");
      }
    }
  } catch (const TUsageError& e) {
    return ReportUsageError("models", e.what());
  }
  std::fputs((json ? ModelsJson() : ModelsText()).c_str(), stdout);
  return ExitSuccess;
}

int GuessCommand(std::vector<std::string> args) {
  std::optional<std::string> project;
  std::optional<std::string> id;
  bool json = false;
  try {
    TArgCursor cursor(std::move(args));
    while (!cursor.AtEnd()) {
      if (!cursor.NextIsOption()) {
        if (cursor.AtEnd()) break;
        const std::string& name = cursor.Take();
        if (project) throw TUsageError("more than one project given ('" + name + "')");
        project = name;
        continue;
      }
      if (cursor.Flag("--help") || cursor.Flag("-h")) {
        std::fputs(GuessHelp(), stdout);
        return ExitSuccess;
      } else if (cursor.Flag("--json")) {
        json = true;
      } else if (std::optional<std::string> v = cursor.Option("--model-library")) {
        // Called only for its exception: an unknown id is reported as a usage error here, before
        // the project is read.
        LibraryModelById(*v);
        id = *v;
      } else {
        throw TUsageError("unknown option '" + cursor.Take() + "'");
      }
    }
    if (!project) throw TUsageError("no project given");
  } catch (const TUsageError& e) {
    return ReportUsageError("guess", e.what());
  }

  const std::optional<TDocument> doc = LoadDocument(*project);
  if (!doc) return ExitFileError;
  // A given id was already checked during parsing, so a null here means that the project's own
  // model is not in the library. The option takes precedence over the project's model.
  const models::TLibraryModel* model =
      id ? models::FindLibraryModel(*id) : models::LibraryModelOf(*doc->Table);
  if (!model) {
    ShowError("The model of " + *project +
              " is no library model; name one with --model-library (simann-fit models lists them)");
    return ExitRunFailed;
  }
  // Whether weights count follows from the loss stored in the project, so the guess suits the fit
  // that the project describes.
  const models::TStartGuess guess =
      models::GuessStartValues(*model, *doc->Table, UsesWeights(doc->RunIndexes.LossIndex));
  if (!guess.Refusal.empty()) {
    ShowError(guess.Refusal);
    return ExitRunFailed;
  }
  // The formula is written over the project's first variable name, so the table needs at least one
  // variable.
  const std::string formula = models::FormulaOver(*model, doc->Table->VarNames.front());
  if (json) {
    TJsonWriter out;
    out.BeginObject();
    out.Key("model");
    out.String(model->Id);
    out.Key("formula");
    out.String(formula);
    out.Key("start");
    out.BeginObject();
    // Values keep the order of the guess; each parameter name becomes a key of the nested start
    // object.
    for (const TLastParam& value : guess.Values) {
      out.Key(value.Name);
      out.Number(value.Value);
    }
    out.EndObject();
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else {
    std::printf("Model: %s (%s)\nFormula: %s\n", model->Id.c_str(), model->Name.c_str(),
                formula.c_str());
    for (const TLastParam& value : guess.Values) {
      // FormatNumber gives 17 significant digits, so a start value copied from here reads back as
      // the same double; 0.1 appears as 0.10000000000000001.
      std::printf("%s = %s\n", value.Name.c_str(), FormatNumber(value.Value).c_str());
    }
  }
  return ExitSuccess;
}

}  // namespace sa::cli
