#!/usr/bin/env python3
# Writes the table of the model library into help/200.html, between the lines
# "<!-- library table -->" and "<!-- end of library table -->", from what
# "simann-fit models --json" prints, so the page lists exactly the program's models.
# Usage: scripts/model_library_help.py PATH/TO/simann-fit [help/200.html]
import html
import json
import subprocess
import sys

BEGIN = "<!-- library table -->"
END = "<!-- end of library table -->"


def bound_text(parameter):
    lower, upper = parameter["lower"], parameter["upper"]
    if lower is not None and upper is not None:
        return f"&ge;&nbsp;{lower:g}, &le;&nbsp;{upper:g}"
    if lower is not None:
        return f"&ge;&nbsp;{lower:g}"
    if upper is not None:
        return f"&le;&nbsp;{upper:g}"
    return ""


def table(models):
    rows = ['<table border="1" cellspacing="0" cellpadding="3">',
            "<tr><th>Id</th><th>Name</th><th>Formula</th><th>Parameters (natural bounds)</th></tr>"]
    family = None
    for model in models:
        if model["family"] != family:
            family = model["family"]
            rows.append(f'<tr><th colspan="4" align="left">{html.escape(family)}</th></tr>')
        parameters = "<br>".join(
            f"<i>{html.escape(p['name'])}</i>: {html.escape(p['meaning'])}"
            + (f" ({bound_text(p)})" if bound_text(p) else "")
            for p in model["parameters"])
        rows.append(f"<tr><td><code>{html.escape(model['id'])}</code></td>"
                    f"<td>{html.escape(model['name'])}</td>"
                    f"<td><code>{html.escape(model['formula'])}</code></td>"
                    f"<td>{parameters}</td></tr>")
    rows.append("</table>")
    return "\n".join(rows)


def main():
    tool = sys.argv[1]
    page = sys.argv[2] if len(sys.argv) > 2 else "help/200.html"
    models = json.loads(subprocess.run([tool, "models", "--json"], check=True,
                                       capture_output=True, text=True).stdout)["models"]
    text = open(page, encoding="utf-8").read()
    head, rest = text.split(BEGIN + "\n", 1)
    _, tail = rest.split(END, 1)
    with open(page, "w", encoding="utf-8") as out:
        out.write(head + BEGIN + "\n" + table(models) + "\n" + END + tail)


if __name__ == "__main__":
    main()
