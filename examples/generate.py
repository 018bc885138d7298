#!/usr/bin/env python3
"""Writes the example projects of this folder, each as a ".sa" project file and as a
plain text project (".txt"), from known parameters plus seeded Gaussian noise.

Run it from anywhere: python3 examples/generate.py. The output is the same on every run
and every machine (Python's Mersenne Twister with a fixed seed per example).

Every observation is rounded to at most 6 significant digits, the precision the plain
text format keeps, so that both files of an example hold exactly the same numbers.
"""

import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def sa_number(value):
    """A number as the project file writes it: 15 significant digits, fixed notation
    from 0.0001 up to 1e15, else scientific with 'E' and an exponent without a plus sign
    or leading zeros."""
    text = "%.15g" % value
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = mantissa + "E" + str(int(exponent))
    return text


def txt_number(value):
    """A number as the plain text format writes it: printf "%lg"."""
    return "%g" % value


def significant(value, digits):
    if value == 0:
        return 0.0
    return float("%.*g" % (digits, value))


class Example:
    def __init__(self, name, title, model, var_names, rows, last_params, loss_index=0,
                 method=0, schedule=0, alpha=100.0, beta=0.5, r=0.1, c=0.5,
                 epsilon=0.0001, delta=0.5, gamma=0.5):
        self.name = name
        self.title = title
        self.model = model  # one line; the editor ends it with a line break
        self.var_names = var_names
        self.rows = rows  # (x1, ..., xn, y, w)
        self.last_params = last_params  # [(name, value)]
        self.loss_index = loss_index
        self.method = method
        self.schedule = schedule
        self.alpha, self.beta, self.r, self.c = alpha, beta, r, c
        self.sigma, self.etta = 1.0, 10.0
        self.epsilon, self.h = epsilon, 0.00001
        self.delta, self.gamma = delta, gamma

    def sa_lines(self):
        lines = ["[Suggested Function]", "Model=" + self.model + "\\n",
                 "[Init Variables]",
                 "Alpha=" + sa_number(self.alpha), "Beta=" + sa_number(self.beta),
                 "R=" + sa_number(self.r), "C=" + sa_number(self.c),
                 "[Data]", "Vars=" + ",".join(self.var_names),
                 "nRows=%d" % len(self.rows), "nCols=%d" % len(self.var_names)]
        for i, row in enumerate(self.rows):
            lines.append("Row%d=" % i + "\t".join(sa_number(v) for v in row))
        lines += ["[Loss Function]", "Index=%d" % self.loss_index, "User Defined=Obs_Pred",
                  "[Optimization Methode]", "Index=%d" % self.method,
                  "[Annealing Rates]", "Index=%d" % self.schedule,
                  "[Methodes Parameters]",
                  "Epsilon=" + sa_number(self.epsilon), "H=" + sa_number(self.h),
                  "Delta=" + sa_number(self.delta), "Sigma=" + sa_number(self.sigma),
                  "Gamma=" + sa_number(self.gamma), "Etta=" + sa_number(self.etta),
                  "[Ti]", "nTi=0",
                  "[Last Parameters]"]
        lines += ["%s=%s" % (name, sa_number(value)) for name, value in self.last_params]
        return lines

    def txt_lines(self):
        # The plain text format keeps neither the three indexes nor the last parameter
        # values: a fit of the .txt file starts every parameter at 0 unless --set says.
        lines = ["Formel=" + self.model + "\\n", "LossFunc=Obs_Pred",
                 "Init=%s %s %s %s" % tuple(txt_number(v) for v in
                                            (self.alpha, self.beta, self.r, self.c)),
                 "Vars=" + ",".join(self.var_names),
                 "Sigma=" + txt_number(self.sigma), "Etta=" + txt_number(self.etta),
                 "Epsilon=" + txt_number(self.epsilon), "H=" + txt_number(self.h),
                 "Delta=" + txt_number(self.delta), "Gamma=" + txt_number(self.gamma),
                 # A document read from a ".sa" file has a temperature array, here of no
                 # entries, which the writer puts down as an empty "Ti=" line.
                 "nTi0=0", "Ti=", "Data="]
        for row in self.rows:
            lines.append("\t".join(txt_number(v) for v in row))
        return lines

    def write(self):
        for ext, lines in ((".sa", self.sa_lines()), (".txt", self.txt_lines())):
            path = os.path.join(HERE, self.name + ext)
            with open(path, "w", newline="") as f:
                f.write("".join(line + "\r\n" for line in lines))
            print("wrote", os.path.relpath(path))


def decay():
    # y = b1*exp(-b2*x) + b3 with b1 = 10, b2 = 0.5, b3 = 2; noise with a standard
    # deviation of 3 % of the true value, and weights 1/sd^2 (4 significant digits).
    rng = random.Random(1001)
    rows = []
    for i in range(21):
        x = i * 0.5
        true = 10.0 * math.exp(-0.5 * x) + 2.0
        sd = 0.03 * true
        y = significant(true + rng.gauss(0.0, sd), 6)
        rows.append((x, y, significant(1.0 / (sd * sd), 4)))
    return Example("decay", "Exponential decay with weights", "b1*exp(-b2*x)+b3", ["x"], rows,
                   [("b1", 5.0), ("b2", 0.2), ("b3", 1.0)], loss_index=2, method=3, alpha=0.01)


def michaelis_menten():
    # v = Vmax*S/(Km+S) with Vmax = 2.5 and Km = 0.8; noise sd 0.03 on every rate.
    rng = random.Random(1002)
    rows = []
    for s in (0.1, 0.2, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0):
        true = 2.5 * s / (0.8 + s)
        v = significant(true + rng.gauss(0.0, 0.03), 6)
        rows.append((s, v, 1.0))
    return Example("michaelis", "Michaelis-Menten kinetics", "Vmax*S/(Km+S)", ["S"], rows,
                   [("Vmax", 1.0), ("Km", 1.0)], method=1, schedule=3, alpha=1.0, beta=0.995,
                   r=1.0, c=0.995)


def oscillation():
    # y = A*exp(-k*t)*sin(w*t+p) with A = 3, k = 0.3, w = 2, p = 0.5; noise sd 0.05.
    rng = random.Random(1003)
    rows = []
    for i in range(41):
        t = i * 0.25
        true = 3.0 * math.exp(-0.3 * t) * math.sin(2.0 * t + 0.5)
        y = significant(round(true + rng.gauss(0.0, 0.05), 4), 6)
        rows.append((t, y, 1.0))
    return Example("oscillation", "Damped oscillation", "A*exp(-k*t)*sin(w*t+p)", ["t"], rows,
                   [("A", 2.0), ("k", 0.2), ("w", 1.9), ("p", 0.3)], method=4, alpha=0.1)


def plane():
    # z = c0 + c1*x1 + c2*x2 with c0 = 3, c1 = 1.5, c2 = -0.7 over a 5 x 5 grid;
    # noise sd 0.1.
    rng = random.Random(1004)
    rows = []
    for i in range(5):
        for j in range(5):
            x1, x2 = float(i), float(j)
            true = 3.0 + 1.5 * x1 - 0.7 * x2
            z = significant(round(true + rng.gauss(0.0, 0.1), 4), 6)
            rows.append((x1, x2, z, 1.0))
    return Example("plane", "Plane in two variables", "c0+c1*x1+c2*x2", ["x1", "x2"], rows,
                   [("c0", 1.0), ("c1", 1.0), ("c2", 1.0)], method=2, alpha=1.0)


class SetsExample(Example):
    """An example of several data sets, only as a ".sa" project: the plain text format
    keeps one set. set_names in order of first appearance; rows carry their set's index
    last, (x, y, w, set); set_starts per set [(name, value)] where it starts apart from the
    document's values."""

    def __init__(self, name, title, model, var_names, rows, last_params, set_names, shared,
                 set_starts, mode="global", **settings):
        super().__init__(name, title, model, var_names, [r[:-1] for r in rows], last_params,
                         **settings)
        self.row_sets = [r[-1] for r in rows]
        self.set_names, self.shared, self.set_starts, self.mode = (set_names, shared,
                                                                   set_starts, mode)

    def sa_lines(self):
        lines = super().sa_lines()
        lines += ["[Data Sets]", "nSets=%d" % len(self.set_names), "Fit Mode=" + self.mode,
                  "Shared=" + ",".join(self.shared)]
        lines += ["Set%d=%s" % (i, name) for i, name in enumerate(self.set_names)]
        # Runs of rows: an entry where a row's set differs from the one before.
        lines.append("[Set Rows]")
        current = 0
        for i, s in enumerate(self.row_sets):
            if s != current:
                lines.append("Row%d=%d" % (i, s))
                current = s
        lines.append("[Set Start Values]")
        for i, starts in enumerate(self.set_starts):
            lines += ["Set%d.%s=%s" % (i, name, sa_number(value)) for name, value in starts]
        return lines

    def write(self):
        path = os.path.join(HERE, self.name + ".sa")
        with open(path, "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in self.sa_lines()))
        print("wrote", os.path.relpath(path))


def dose_response():
    # Four compounds on one assay: y = Bottom + (Top-Bottom)/(1+10^((logEC50-logdose)*Hill))
    # over log10 of the molar dose, -9 to -4 in half-decade steps, two replicates each;
    # one Hill slope of 1 for all (the same mechanism), their own potency and plateaus;
    # noise sd 3 (per cent of the control's response).
    rng = random.Random(1005)
    compounds = [("Compound A", -7.5, 0.0, 100.0), ("Compound B", -7.0, 2.0, 97.0),
                 ("Compound C", -6.3, -1.0, 103.0), ("Compound D", -5.6, 1.0, 95.0)]
    hill = 1.0
    rows = []
    for index, (_, log_ec50, bottom, top) in enumerate(compounds):
        for step in range(11):
            logdose = -9.0 + 0.5 * step
            true = bottom + (top - bottom) / (1.0 + 10.0 ** ((log_ec50 - logdose) * hill))
            for _ in range(2):
                y = significant(round(true + rng.gauss(0.0, 3.0), 3), 6)
                rows.append((logdose, y, 1.0, index))
    model = "Bottom+(Top-Bottom)/(1+10^((logEC50-logdose)*Hill))"
    # Each compound starts from the middle of its own doses; the common start is the assay's.
    starts = [[("logEC50", -7.5)], [("logEC50", -7.0)], [("logEC50", -6.5)],
              [("logEC50", -5.5)]]
    return SetsExample("dose_response", "Dose-response curves of four compounds", model,
                       ["logdose"], rows,
                       [("Bottom", 0.0), ("Top", 100.0), ("logEC50", -7.0), ("Hill", 1.0)],
                       [c[0] for c in compounds], ["Hill"], starts, method=5, alpha=1.0)


if __name__ == "__main__":
    for example in (decay(), michaelis_menten(), oscillation(), plane(), dose_response()):
        example.write()
