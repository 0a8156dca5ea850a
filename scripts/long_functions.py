#!/usr/bin/env python3
"""Lists the functions of C++ and JavaScript sources longer than a number of lines.

    scripts/long_functions.py [--max N] [PATH ...]      (default: --max 80 src OutlookAddInStatic)

A reading aid, not a parser: comments and literals are blanked, then every brace block that
opens at namespace or class level after a parameter list (or an arrow) counts as one function,
from its signature's first line to its closing brace. Lambdas and local classes count toward
the function that holds them. In JavaScript a named function declared inside another counts on
its own and its lines are not counted again for the one that holds it, so a closure that holds
a module's functions is measured by its own statements. Prints "lines path:first-last name",
longest first.
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".js", ".mjs")


def blank_literals(text, javascript):
    """The text with comments, strings and character literals replaced by spaces (lines kept)."""
    out = []
    i = 0
    n = len(text)
    template_depths = []  # brace depth at each open ${ of a JS template literal
    depth = 0

    def keep_lines(chunk):
        return "".join(c if c == "\n" else " " for c in chunk)

    while i < n:
        c = text[i]
        two = text[i:i + 2]
        if two == "//":
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(keep_lines(text[i:end]))
            i = end
        elif two == "/*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(keep_lines(text[i:end]))
            i = end
        elif not javascript and c == "R" and text[i + 1:i + 2] == '"' and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = text.find("(", i + 2)
            delimiter = text[i + 2:close]
            end = text.find(")" + delimiter + '"', close)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + keep_lines(text[i + 2:end]))
            i = end
        elif c in "\"'" or (javascript and c == "`"):
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif javascript and c == "`" and text[j:j + 2] == "${":
                    break
                elif c != "`" and text[j] == "\n":
                    break
                j += 1
            if javascript and c == "`" and text[j:j + 2] == "${":
                out.append(keep_lines(text[i:j]) + " {")
                template_depths.append(depth)
                depth += 1
                i = j + 2
                continue
            out.append(c + keep_lines(text[i + 1:j]) + c)
            i = j + 1
        elif javascript and c == "}" and template_depths and template_depths[-1] == depth - 1:
            # The end of a ${...} inside a template literal: the literal goes on.
            template_depths.pop()
            depth -= 1
            out.append("}")
            j = i + 1
            while j < n and text[j] != "`":
                if text[j] == "\\":
                    j += 1
                elif text[j:j + 2] == "${":
                    break
                j += 1
            if text[j:j + 2] == "${":
                out.append(keep_lines(text[i + 1:j]) + " {")
                template_depths.append(depth)
                depth += 1
                i = j + 2
                continue
            out.append(keep_lines(text[i + 1:j]) + "`")
            i = j + 1
        else:
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
            out.append(c)
            i += 1
    return "".join(out)


SCOPE_RE = re.compile(r"\b(namespace|extern)\b[^()]*$|\b(class|struct|union|enum)\b[^()]*$")
FUNCTION_END_RE = re.compile(
    r"(\)|=>)\s*(const|noexcept|override|final|mutable|volatile|&|&&|->\s*[\w:<>,\s*&]+|\s)*$")
INITIALIZER_RE = re.compile(r"\)\s*(noexcept\s*)?:\s*[\w:]+\s*[({]")


def functions(path, javascript):
    text = blank_literals(open(path, encoding="utf-8", errors="replace").read(), javascript)
    found = []
    stack = []  # kinds of the open blocks: "scope", "function", "inner"
    nested = {}  # JavaScript: lines of named functions inside the function at that depth
    statement_start = 0  # offset just after the last ; { or } at the current level
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            head = text[statement_start:i]
            inside_function = any(entry[0] != "scope" for entry in stack)
            nested.pop(len(stack), None)
            if inside_function and javascript and re.search(r"\bfunction\s+\w+\s*\([^)]*\)\s*$", head):
                first = statement_start + len(head) - len(head.lstrip())
                name = re.search(r"\bfunction\s+(\w+)", head).group(1)
                stack.append(("function", first, name))
            elif inside_function:
                stack.append(("inner", None, None))
            elif (SCOPE_RE.search(head) and not FUNCTION_END_RE.search(head)) or (
                    javascript and re.match(r"\s*\(\s*(function\b|\(\)\s*=>)", head)):
                # A namespace, a class, or a script's immediately invoked wrapper.
                stack.append(("scope", None, None))
            elif FUNCTION_END_RE.search(head) or INITIALIZER_RE.search(head) or (
                    javascript and re.search(r"\)\s*$", head)):
                first = statement_start + len(head) - len(head.lstrip())
                name = re.sub(r"\s+", " ", head.strip())
                name = re.split(r"\(", name)[0].split(" ")[-1] or name[:40]
                stack.append(("function", first, name))
            else:
                stack.append(("inner", None, None))
            statement_start = i + 1
        elif c == "}":
            if stack:
                kind, first, name = stack.pop()
                if kind == "function":
                    first_line = text.count("\n", 0, first) + 1
                    last_line = text.count("\n", 0, i) + 1
                    own = last_line - first_line + 1 - nested.pop(len(stack), 0)
                    found.append((own, first_line, last_line, name))
                    holder = next((d for d in range(len(stack) - 1, -1, -1) if stack[d][0] == "function"), None)
                    if javascript and holder is not None:
                        nested[holder] = nested.get(holder, 0) + last_line - first_line + 1
            statement_start = i + 1
        elif c == ";" and not any(entry[0] != "scope" for entry in stack):
            statement_start = i + 1
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            end = text.find("\n", i)
            statement_start = len(text) if end < 0 else end + 1
            i = statement_start
            continue
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--max", type=int, default=80)
    parser.add_argument("paths", nargs="*", default=["src", "OutlookAddInStatic"])
    args = parser.parse_args()
    rows = []
    for root in args.paths:
        walk = [(root, [], [root])] if os.path.isfile(root) else os.walk(root)
        for folder, _, files in walk:
            for name in files:
                path = name if os.path.isfile(root) else os.path.join(folder, name)
                if path.endswith(SOURCE_ENDINGS):
                    for length, first, last, function in functions(path, path.endswith((".js", ".mjs"))):
                        if length > args.max:
                            rows.append((length, f"{path}:{first}-{last}", function))
    for length, where, function in sorted(rows, reverse=True):
        print(f"{length:5} {where} {function}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
