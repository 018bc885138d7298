// Help texts. Kept together so that the names of options and settings read the same in
// every command.

#include "HelpText.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "data/SettingTable.h"
#include "engine/settings/RunSettings.h"

namespace sa::cli {

// The result points to a string literal, which lives as long as the program, so a caller may keep
// the pointer and must not free it. The other help functions work the same way, except FitHelp:
// its text is partly put together at run time and needs a static string for the same lifetime.
const char* MainHelp() {
  // The text starts right after the opening parenthesis and keeps its blanks and line breaks as
  // typed, so no empty line comes first and the columns are aligned by hand. A closing parenthesis
  // directly followed by a double quote would end the literal, so the text must not contain that
  // pair. The exit codes 130 and 143 are 128 plus the signal's number, 2 for SIGINT and 15 for
  // SIGTERM.
  return R"(Usage: simann-fit COMMAND [ARGUMENTS]
Nonlinear regression of a project file from the command line.

Commands:
  fit PROJECT [options]     fit the project's model and print the result
  eval FORMULA [NAME=VALUE ...]
                            evaluate a formula
  convert IN OUT            write a project in the format of OUT's extension
  check PROJECT [--json]    show what a project file holds
  import IN OUT [options]   make a project of a CSV or other text table
  batch DATA --group COL --model FORMULA --out OUT [options]
                            fit one model to every group of rows of a table
  compare A B [--nested]    compare the fits two projects hold (F test, AICc)
  models [--json]           list the library of standard models
  guess PROJECT [--model-library ID]
                            print the start values a library model's rule
                            computes from the project's data
  report PROJECT OUT        write the report of the fit a project holds (.html, .pdf)

A project whose name ends in ".sa" (any letter case) is a sectioned project
file; any other name is a plain text project.

Options:
  --help                    show this text (or "simann-fit COMMAND --help")
  --version                 show the program's version

Exit codes of fit, convert, check and import: 0 success, 1 the run failed, 2 a usage
error, 3 a file that cannot be read or written, 4 standard output could not be
written (a full disk, say; every command), 130 or 143 a fit stopped by SIGINT
(Ctrl-C) or SIGTERM.

A save (fit --save, convert) writes a new file and renames it over OUT, so a
save that fails leaves OUT as it was. A read-only OUT, or one that is no
regular file, is refused; through a symbolic link the file it points to is
written; other names of a hard-linked OUT keep their old content. An output
that is the input itself (by any path or link), or both outputs of fit one
file, is refused before anything is written.
)";
}

namespace {

// A window caption as plain words: without the accelerator's '&', the leading number and
// the closing full stop ("&6 Levenberg-Marquardt method." is "Levenberg-Marquardt method").
std::string PlainWords(std::string_view caption) {
  std::string text;
  // This has to come before the search for the number, because the '&' may stand in front of it,
  // as in "&6". Every '&' is dropped, so a doubled one disappears as well and does not leave a
  // single one.
  for (const char c : caption)
    if (c != '&') text += c;
  // A leading number is recognised when the first blank is also the first character that is not a
  // digit. In "6 Levenberg-Marquardt method." both searches give 1 and two characters are erased;
  // in "Levenberg-Marquardt method" the blank is at 19 but the first non-digit at 0, so nothing is
  // erased. A text without a blank is left whole, even if it is all digits.
  if (const std::size_t space = text.find(' ');
      space != std::string::npos && text.find_first_not_of("0123456789") == space)
    text.erase(0, space + 1);
  // The test for an empty text must come first, because back() on an empty string is undefined.
  // Just one full stop is removed.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// One line per row: its index, its name and what it is, the indexes right-aligned in two
// digits and the names in one column.
template <class TRows, class TWhat>
std::string RowLines(const TRows& rows, const TWhat& what) {
  // The rows need no more than an Index and a Name, so MethodRows and LossRows can share this
  // layout although their types differ; what(row) supplies the end of the line. The lines keep the
  // order of the table and are not sorted by index.
  std::string lines;
  for (const auto& row : rows) {
    const std::string index = std::to_string(row.Index);
    // The index ends in column 7: index 5 gets six blanks in front, index 12 gets five. The min
    // keeps the unsigned subtraction from wrapping round for a very long index; one of three
    // digits merely pushes its name one column to the right.
    std::string line = std::string(7 - std::min<std::size_t>(index.size(), 2), ' ') + index +
                       " " + row.Name;
    // With an index of one or two digits the name starts after 8 characters, so names of up to 20
    // characters are padded to 29 and the descriptions line up. For a name of 21 characters the
    // max gives 30: resize then lengthens the line instead of cutting the name, and one blank
    // still separates it from the description.
    line.resize(std::max<std::size_t>(line.size() + 1, 29), ' ');
    lines += line + what(row) + "\n";
  }
  // The last line ends with a break too, which lets FitHelp go on with the next option directly
  // after the list.
  return lines;
}

// Makes the list under --method in FitHelp. The rows come from MethodRows and the accepted losses
// from MethodAcceptsLoss, so a change to either reaches the help without an edit of the text.
std::string MethodLines() {
  return RowLines(MethodRows, [](const TMethodRow& method) {
    // The caption's own number has to go because the line already starts with the row's index, and
    // the two need not agree: BatchHelp gives 5 for Levenberg-Marquardt, while the caption quoted
    // at PlainWords begins with 6.
    std::string what = PlainWords(method.Caption);
    if (!method.ResidualLossesOnly) return what;
    // Runs of three or more consecutive indexes as "first-last", so the line stays short.
    std::string losses;
    // If a method accepted 0, 2, 3, 4 and 6, the passes would add "0", then "2-4", then "6",
    // giving "0, 2-4, 6".
    for (int first = 0; first < LossCount; ++first) {
      if (!MethodAcceptsLoss(method.Index, first)) continue;
      // Moves to the last index of the unbroken run that starts at first. The comparison with
      // LossCount stands before the call, so MethodAcceptsLoss is not asked about an index past
      // the end of the list.
      int last = first;
      while (last + 1 < LossCount && MethodAcceptsLoss(method.Index, last + 1)) ++last;
      // losses is empty only before the first run, so the separator stands between runs and not in
      // front of them.
      if (!losses.empty()) losses += ", ";
      losses += std::to_string(first);
      // A difference of 2 means three indexes, the shortest run written with a dash. Two
      // neighbours such as 0 and 1 become "0, 1", and a single index gets nothing added.
      if (last - first >= 2) {
        losses += "-" + std::to_string(last);
      } else if (last > first) {
        losses += ", " + std::to_string(last);
      }
      // Skips the rest of the run, and the loop's own increment then goes on behind it. Without
      // this line the run 2, 3, 4 would be followed by "3, 4" and "4" again.
      first = last;
    }
    return what + " (losses " + losses + ")";
  });
}

// Makes the list under --loss in FitHelp. Unlike the method captions, these do not pass through
// PlainWords, so an '&' or a leading number in a caption of LossRows would be printed as it
// stands.
std::string LossLines() {
  return RowLines(LossRows, [](const TLossRow& loss) {
    // Both arms of the conditional are literals; making the caption a std::string first is what
    // lets + join it with either of them.
    return std::string(loss.Caption) + (loss.UserFormula ? " (the project's loss formula)" : "");
  });
}

// The column where an option's text starts, and the width of the help texts.
constexpr std::size_t kOptionColumn = 22;
// A line may fill all 80 columns, its line break not counted. OptionText alone applies this limit;
// the literals are broken by hand.
constexpr std::size_t kWidth = 80;

// text broken at blanks into lines of at most kWidth, each after the first indented to the
// option column (the first continues the option's name there); ends with a line break.
std::string OptionText(std::string_view text) {
  // The first line gets no indentation here, because SetOption has already written the 22
  // characters before it. That is why column starts at kOptionColumn: counted from 0, the first
  // line could run 22 characters too far.
  std::string out;
  std::size_t column = kOptionColumn;
  // True while the current line holds no word yet. It prevents a blank before the first word, and
  // it prevents a break on a line that is still empty, which would leave nothing but blanks
  // behind.
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    // The last word needs its own case: npos + 1 wraps round to 0, so nothing would be removed and
    // the loop would not end. Otherwise the + 1 drops the blank after the word. Two blanks in a
    // row yield an empty word between them, so both are kept unless the line breaks there.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The 1 stands for the blank before the word. At column 70 a word of 9 characters gives 80 and
    // still fits, while one of 10 gives 81 and moves to the next line. A word of more than 58
    // characters fits on no line; it is written whole on an empty line and runs past the width.
    // Sizes count chars, so a multibyte character counts more than once.
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kOptionColumn, ' ');
      column = kOptionColumn;
      lineEmpty = true;
    }
    // The blank is written only after the word is known to stay on this line, so the blank at a
    // break is dropped and not left at the line's end.
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  // Even an empty text gets its line break, so that the next option starts on a line of its own.
  return out + "\n";
}

// The --set option, which names every setting of the setting table.
std::string SetOption() {
  // The literal is exactly 22 characters long: two blanks, 16 for "--set NAME=VALUE" and four
  // blanks. OptionText counts from that column, so the literal and kOptionColumn have to change
  // together. The text is wrapped by code because the length of the names from ValueSettingNames()
  // is not fixed here. ApplyAssignment puts the same names into its error message and keeps the
  // precedence stated here by testing for a parameter first.
  return "  --set NAME=VALUE    " +
         OptionText("a start value of a model parameter, or one of " + ValueSettingNames() +
                    " (repeatable; a model parameter of the same name takes precedence)");
}

}  // namespace

// Joins typed literals with three parts made at run time: MethodLines, LossLines and SetOption.
// Each part, and the literal before it, ends with a line break, so the pieces meet at line starts.
// The schedule names and the loss numbers given for --profile are typed, however, and must be kept
// in step by hand. The words on Ctrl-C rest on RunMethod and RunSets, which stop the run, wait for
// it and still return its summary.
const char* FitHelp() {
  // Built at the first call and kept until the program ends; a plain local string would be
  // destroyed on return and leave the caller with a dangling pointer. The language runs this
  // initialization once, even when several threads call together. The first literal is made a
  // std::string so that every + in the chain has a string on its left.
  static const std::string text = std::string(R"(Usage: simann-fit fit PROJECT [options]
Runs one method on the project's model, data and settings, starting from the
project's last parameter values, and prints the fitted parameters, the loss,
the standard error (the RMS of the residuals, sqrt(SSQ/N), not a parameter
error), R^2, the step count, the final Alpha, line step or trust region, the
number of model evaluations and how the run ended. Then the statistics of the
fitted point: each parameter's value, standard error and 95 % interval, the
degrees of freedom, residual sum of squares, residual variance and standard
deviation, reduced chi^2, AIC, BIC, R^2 and adjusted R^2, and notes (no
statistics for N <= p, parameters that are not identifiable, a loss other than
a sum of squares whose figures are the least-squares approximation). For a
".sa" project the method, loss function and schedule stored in it are used (an index outside its list counts as 0); a plain text
project uses 0 for all three.

Options:
  --method M          the method, by its index or its name:
)") + MethodLines() + R"(  --loss L            the loss function, by its index or its name:
)" + LossLines() + R"(  --schedule S        annealing schedule 0..7: 0 Cauchy, 1 Boltzmann,
                      2 exponential 1, 3 geometric, 4 decreasing 1, 5 power,
                      6 decreasing 2, 7 exponential 2
  --step-factor F     step factor of the annealing methods, 1..100 (default 1)
  --seed N            set the random generator's state to N (0..2147483647);
                      without it the clock seeds the generator
  --max-steps N       end the run as a stopped run when its step counter
                      reaches N; with --seed the run is exactly repeatable
                      (not the global search's: its chains run side by side
                      and their steps are counted together)
  --max-seconds S     stop the run after S seconds of wall time (at most
                      10000000)
  --threads N         worker threads of the global search and of the profile
                      and Monte Carlo intervals (default: one per core, at most
                      Starts); no result depends on N
)" + SetOption() + R"(  --fix NAME          hold the parameter NAME at its start value (repeatable)
  --model-library ID  replace the project's model by the library model ID (see
                      simann-fit models), over the project's first variable,
                      with start values computed from the data and the model's
                      natural bounds; --set, --fix and --bounds apply after it
  --bounds NAME=LOW:HIGH
                      keep the parameter NAME within LOW..HIGH; either side may
                      be empty for no bound on that side, as in k=0: (repeatable;
                      replaces the bounds the project stores for NAME)
  --exclude ROWS      leave the rows ROWS out of the fit, numbered from 1, as in
                      3,7,10-12 (repeatable; besides the rows the project
                      excludes; they stay in the table, --save and --residuals)
  --outliers Q        detect outliers first, at the false discovery rate Q in
                      percent (more than 0, less than 50; 1 is usual): a robust
                      fit (Cauchy loss, Levenberg-Marquardt), each row's
                      residual tested against the robust standard deviation,
                      the rows found marked "outlier" (rows marked so before
                      are tested again; --exclude rows stay out), then the
                      fit on the rest; they are listed ("outliers" in JSON:
                      rows from 1, observed, residuals, robust_sd, tested, q)
  --save OUT          write the fitted project to OUT, in the format of its
                      extension
  --residuals FILE    write each row's variables, observed value, weight, fitted
                      value, residual and the half-widths of the 95 % confidence
                      and prediction bands to FILE (comma-separated, a header
                      row, '.' as the decimal point)
  --profile           add each parameter's profile-likelihood 95 % interval
                      (the others refitted at each trial value; an end held
                      by a bound says so, one that does not exist is
                      "unbounded"); losses 0, 2 and 4
  --monte-carlo K     add Monte Carlo 95 % intervals from K simulated data sets
                      (normal errors with the fit's s and the rows' weights,
                      each refitted; seeded by --seed, else 1; the same for
                      every --threads) and the count of failed refits
  --resample-residuals
                      the Monte Carlo data sets add the fit's own residuals,
                      drawn with replacement, instead of normal errors
  --json              print the result as one JSON object; "statistics" holds
                      the figures, per parameter stderr, ci95 [low, high], t, p,
                      identifiable, ci95_profile, ci95_monte_carlo (null when
                      not asked for) and dependency, covariance and correlation
                      as arrays in the parameters' order, monte_carlo_failures,
                      and the residual tests' normality_p and runs_p
  --mode separate|global
                      a project of several data sets: fit each set on its own
                      (runs side by side) or all rows at once (replaces the
                      project's fit mode)
  --share NAME[,NAME...]
                      the parameters common to every set in a global fit; the
                      others are fitted one per set (replaces the project's)
  --quiet             no progress display and no information messages
  --help              show this text

A project of several data sets prints a block per set (its rows, parameters,
rss, R^2 and statistics) and, for a global fit, the shared parameters, the
global figures and the F test of the global fit against separate fits (run for
it), with the AICc of both and the verdict at the 5 % level. Its JSON holds
"parameters" (the shared ones), "statistics" (the global figures), "sets" (per
set name, rows, parameters with value, stderr, ci95, t, p, identifiable, fixed,
on_bound; rss, r2, end) and "comparison" (f, dof1, dof2, p, aicc_shared,
aicc_separate, verdict; null without shared parameters). --residuals then
starts each row with its set's name in a "set" column.

Fixed parameters and bounds stored in a ".sa" project apply as well; the start
value must lie within the bounds. Every method keeps the parameters inside them,
and a parameter that ends on a bound is marked "at lower bound" or "at upper
bound" ("at_bound" in JSON). A plain text project stores no limits.

A stopped run (--max-steps, --max-seconds) is a success: its best point is the
result. A first Ctrl-C (SIGINT) or SIGTERM during the run stops it the same way:
the best point so far is printed (and saved, with --save), and the exit code is
130 (SIGINT) or 143 (SIGTERM); a second one ends the program at once. While a run works, a one-line progress display is shown on stderr when
stderr is a terminal (not with --quiet or --json).
)";
  // The pointer leads into the static string, which must stay unchanged after this: an edit could
  // move its storage and invalidate pointers handed out earlier.
  return text.c_str();
}

// Seventeen significant digits are enough to tell any two doubles apart, so a value printed that
// way can be read back exactly. The quoted prefixes, such as "compile error: ", have to match the
// command's output letter for letter.
const char* EvalHelp() {
  return R"(Usage: simann-fit eval FORMULA [NAME=VALUE ...]
Compiles FORMULA and evaluates it with the given values; names without a value
are 0. The argument after "eval" is always the formula, also when it starts
with '-' (as in -a^2). Prints one line: the value with 17 significant digits,
"compile error: " and the compiler's message, "math error" when a function's
argument is outside its domain, or "fault: " and the kind of a floating-point
fault (overflow, invalid operation, division by zero).
Exit code 0 for a value, 1 otherwise, 2 for a usage error.
)";
}

// The two Akaike weights add up to 1 and depend only on the AICc difference: a difference of 2
// gives about 0.73 and 0.27. The F test divides by the difference in free parameters, which is why
// --nested needs an A with fewer of them than B.
const char* CompareHelp() {
  return R"(Usage: simann-fit compare A B [--nested] [--json]
Compare the fits that two projects of the same observations hold (their last
parameter values, as a fit wrote them): AICc of each, the difference and the
Akaike weights (the probability that each model is the better one), in figures
and in words.

Options:
  --nested            A is B with some parameters held (A has fewer free
                      parameters): add the extra-sum-of-squares F test
  --json              one JSON object: nested, f, f_dof, p (null unless
                      --nested), aicc [A, B], delta_aicc, akaike_weights [A, B],
                      words
  --help              show this text

Projects of different observations, fits that weigh the rows differently, a
fit without statistics and, with --nested, an A with no fewer parameters than
B are refused (exit code 1).
)";
}

// --profile and --monte-carlo repeat options of FitHelp in fewer words, so a change in their
// meaning has to be made in both texts. The last sentence before the options also names fit's
// --mode.
const char* ReportHelp() {
  return R"(Usage: simann-fit report PROJECT OUT [--profile] [--monte-carlo K]
Write the report of the fit a project holds (its last parameter values, as a fit
wrote them) to OUT: one HTML page with the pictures inside (OUT ending in .html)
or a PDF (.pdf, in a build with Qt). It holds the model, the data, the parameters
with their intervals, the goodness of fit, the correlations, the residual tests,
the graph with its 95 % bands and the residual plots. A project of several data
sets gets a section per set and the global fit's figures, in its fit mode; the
test of sharing needs the separate fits, which only 'fit --mode global' runs.

Options:
  --profile           add the profile-likelihood intervals
  --monte-carlo K     add Monte Carlo intervals from K simulated data sets
  --help              show this text
)";
}

// The extension rule is also given in MainHelp, and the zero indexes of a plain text project in
// FitHelp, so the three texts have to change together. Six significant digits turn 1.23456789 into
// 1.23457.
const char* ConvertHelp() {
  return R"(Usage: simann-fit convert IN OUT
Reads the project IN and writes it unchanged to OUT, in the format that OUT's
extension names (".sa" the sectioned project file, any other name plain text).
A plain text project holds no method, loss function, schedule, last parameter
values, fixed parameters or bounds and keeps 6 significant digits; from plain
text the three indexes are 0.
)";
}

// The three indexes are the method, loss function and schedule, which FitHelp and ConvertHelp name
// in full.
const char* CheckHelp() {
  return R"(Usage: simann-fit check PROJECT [--json]
Reads the project and shows what it holds: rows, variables and their names, the
model and its parameters with their start values, the loss formula, the
settings, the last parameter values, the fixed parameters and bounds and, for a
".sa" project, the three indexes; or the reader's message.

Options:
  --json              print the whole document as one JSON object
  --help              show this text
)";
}

// A double quote followed by a closing parenthesis, as after "a,b", does not end the raw literal;
// only the reverse order does. The --model-library entry differs from the one in FitHelp: the
// start values here come from the imported rows, and --model cannot be given with it.
const char* ImportHelp() {
  return R"(Usage: simann-fit import IN OUT [options]
Reads the table IN (CSV or other delimited text, UTF-8 with or without a
byte-order mark, UTF-16 with one, or Latin-1) and writes a new project OUT in the format of its
extension. The separator, the decimal mark and a header row are detected; the
options below override them. Header names become the variable names, made
valid formula names where they are not (each change is shown on stderr).
Lines starting with '#' and blank lines are passed over; quoted cells may hold
separators. An empty or non-numeric cell in a column in use is reported with
its line and column, and nothing is written unless --skip-bad-rows is given.
A weight that is not > 0 is kept as read, with a warning.

Options:
  --x COL             a column of the variables (repeatable, or "a,b"); by
                      default every column not taken by --y and --w
  --y COL             the column of the observed values (default: the last
                      column of numbers, also when --x or --w names it)
  --w COL             the column of the weights (default: none, weight 1)
  --group COL         the column of the data sets: its distinct values, in
                      the order they first appear, name the sets (at most
                      65535; OUT then a .sa project)
  --sep S             comma, semicolon, tab or blanks (also "," and ";")
  --decimal C         '.' or ','
  --header            the first row names the columns
  --no-header         the first row is data; the variables are Var1..VarN
  --skip N            pass over the first N lines of the file
  --skip-bad-rows     leave out the rows with empty or non-numeric cells
  --model FORMULA     the project's model formula (it must compile)
  --model-library ID  the library model ID (see simann-fit models) over the
                      first variable, with start values computed from the
                      rows and the model's natural bounds (not with --model)
  --help              show this text

COL is a column's header name (as written or as its variable name, ignoring
case) or its number, counted from 1.
)";
}

// The method number 5 and the loss numbers 0 and 2 are typed here, so a renumbering of the tables
// shows up in FitHelp but not in this text. Option texts start in column 24, not at kOptionColumn,
// so OptionText would not line up with them. As an example of --shard, 2/3 takes the groups 2, 5,
// 8 and so on.
const char* BatchHelp() {
  return R"(Usage: simann-fit batch DATA --group COL (--model FORMULA | --model-library ID)
                        --out OUT.csv|OUT.jsonl [options]
Fits one model to every group of rows of a table, each group on its own (the
rows with one value in the group column, read as "import" reads a table), by
Levenberg-Marquardt on all cores, and writes one line per group in the order
the groups first appear: group, status ("ok", or the reason in the program's
words), iterations, evaluations, seconds, rss, r2 and each parameter's value
and standard error. A group that cannot be fitted is a line with its status;
the command goes on.

Options:
  --group COL           the column whose values tell the curves apart (needed)
  --x COL[,COL...]      the variables' columns, by header name or 1-based number
                        (default: every other column of numbers); the model
                        names them by their headers made formula names
  --y COL               the observed value (default: the last column of numbers)
  --w COL               the rows' weights (read by --loss 2 and by "Weight")
  --model FORMULA       the model; every name that is no variable and not Weight
                        is a parameter
  --model-library ID    a library model instead (simann-fit models lists them),
                        over the one --x column, with its natural bounds and each
                        group's start values from its rule ("guess" shows them);
                        --start values replace the rule's, --starts rows a group's
  --method M            levenberg-marquardt (or 5), the only method of batch
  --start NAME=VALUE    the start value of a parameter for every group (default 0)
  --starts FILE         start values per group: a table with the group column
                        and a column per parameter; groups it lacks, and
                        parameters it has no column for, take --start's
  --fix NAME            hold a parameter at its start value
  --bounds NAME=LO:HI   bounds of a parameter (either side may be empty)
  --loss N              0 sum of squared deviations (default), 2 weighted sum
  --tolerance T         relative tolerance on the loss and the step (default 1e-15)
  --max-iterations N    model evaluations per fit at most (default 1000)
  --out OUT             the results: a CSV file (header row, a line per group)
                        or JSON lines (.jsonl, an object per line with the
                        fields of "fit --json" that apply)
  --threads N           worker threads (default: one per core)
  --shard I/N           fit only every N-th group starting at the I-th (1-based),
                        for the jobs of a job array; each writes its own OUT
  --resume              keep the groups OUT already holds and fit the rest
                        (a last line cut off by an interrupted run is dropped)

A first pass over DATA lists the groups. When the rows of each group follow
each other, the table is then read group by group and memory does not grow
with the number of groups; an unsorted table is read whole into memory (about
8 bytes per number) before the fits begin. A progress line (groups done, fits
per second, time left) is shown while stderr is a terminal.
Exit codes: 0 every group has its line, 2 a usage error, 3 a file that cannot
be read or written.
)";
}

// The help texts of fit, import, batch and guess send the reader to this command for the ids that
// --model-library takes, so a new command name would have to be entered in those as well.
const char* ModelsHelp() {
  return R"(Usage: simann-fit models [--json]
Lists the library of standard models by family: each model's id, name and
formula, the variable written x (a project uses its first variable instead).
With --json, one object {"models": [...]} whose entries also hold the family,
every parameter's name, meaning and natural bounds (null: none) and whether the
start rule gives the least-squares solution itself ("exact_start").

Options:
  --json              print the library as one JSON object
  --help              show this text
)";
}

// BatchHelp refers to this command for the start values of a library model's rule. Like every
// other help text here, this one ends with its own line break, so printing it needs no further
// one.
const char* GuessHelp() {
  return R"(Usage: simann-fit guess PROJECT [--model-library ID] [--json]
Prints the start values that the library model's rule computes from the
project's data (its first variable, observed values and, for a weighted loss,
weights), each within the parameter's natural bounds. Without --model-library
the project's model must be a library model over its first variable (blanks
and letter case aside). Nothing is written.

Options:
  --model-library ID  the library model to use (see simann-fit models)
  --json              print {"model", "formula", "start": {NAME: VALUE}}
  --help              show this text
)";
}

}  // namespace sa::cli
