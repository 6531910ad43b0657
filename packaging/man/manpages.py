#!/usr/bin/env python3
"""Writes every manual page, in English and in Chinese, from the one source pages.toml.

  manpages.py pages.toml --list            the pages, one "component path" a line (below share/man)
  manpages.py pages.toml OUTDIR VERSION    writes them there, compressed as Debian wants them
"""
import gzip
import re
import sys
import tomllib
from pathlib import Path

LANGUAGES = {"en": "", "zh": "zh_CN"}

HEADINGS = {
    "en": {"name": "NAME", "synopsis": "SYNOPSIS", "description": "DESCRIPTION", "commands": "COMMANDS",
           "options": "OPTIONS", "status": "EXIT STATUS", "examples": "EXAMPLES", "files": "FILES",
           "see": "SEE ALSO", 1: "User Commands", 5: "File Formats", "options_word": "options",
           "default": "Default", "no_default": "empty", "more": "The command's own page:", "stop": "."},
    "zh": {"name": "名称", "synopsis": "概述", "description": "描述", "commands": "命令",
           "options": "选项", "status": "退出状态", "examples": "示例", "files": "文件",
           "see": "参见", 1: "用户命令", 5: "文件格式", "options_word": "选项",
           "default": "默认值", "no_default": "空", "more": "该命令自己的手册页:", "stop": "。"},
}

# A Chinese line holds no blanks, so groff may break it only where it is told it can.
CJK = re.compile(r"([\u2e80-\u9fff\u3000-\u303f\uff00-\uffef\u201c\u201d])")


def page_name(verb):
    return "velkadm-" + verb["name"].replace(" ", "-")


def text(entry, lang, field, default=""):
    return entry.get(lang, {}).get(field, default).strip("\n")


class Page:
    def __init__(self, name, section, lang, version, date):
        self.lang = lang
        self.h = HEADINGS[lang]
        self.lines = [f'.TH {name.upper()} {section} "{date}" "velk {version}" "{self.h[section]}"']
        if lang == "zh":
            # Filled without justification or hyphens: a line of Chinese has no blanks to widen.
            self.lines.append(".ad l")
            self.lines.append(".nh")

    def section(self, key):
        self.lines.append(f".SH {self.h[key]}")

    def add(self, roff):
        for line in roff.split("\n"):
            if self.lang != "zh" or line.startswith((".", "'")) or not line:
                self.lines.append(line)
                continue
            previous = self.lines[-1]
            line = CJK.sub(r"\1\\:", line)
            # A line end is a blank to groff, and Chinese puts none between sentences.
            if previous and not previous.startswith((".", "'")) and (
                    previous.endswith("\\:") or CJK.match(line[0])):
                self.lines[-1] = previous + line
            else:
                self.lines.append(line)

    def name_line(self, name, summary):
        self.section("name")
        # Read by mandb for whatis and apropos: plain text, no break points.
        self.lines.append(f"{name} \\- {summary}")

    def item(self, head, roff):
        """One entry of a list: its head in bold or italics, then its text."""
        self.lines += [".TP", head]
        self.add(roff)

    def examples(self, roff):
        if roff:
            self.section("examples")
            self.add(".nf\n" + roff + "\n.fi")

    def see_also(self, names):
        if names:
            self.section("see")
            self.lines.append(",\n".join(f".BR {n}" for n in names))

    def render(self):
        return "\n".join(self.lines) + "\n"


def common_options(page, source, lang, program):
    for option in source["common_options"]:
        # An option only some programs take names them; velkadm's commands count as velkadm.
        if "programs" in option and program not in option["programs"]:
            continue
        page.item(option["names"], text(option, lang, "text"))


def exit_status(page, source, lang):
    page.section("status")
    for status in source["exit_status"]:
        page.item(f".B {status['code']}", text(status, lang, "text"))


def files(page, entry, lang):
    if entry.get("files"):
        page.section("files")
        for f in entry["files"]:
            page.item(f".I {f['path']}", text(f, lang, "text"))


def program_page(source, program, lang, version):
    page = Page(program["name"], program.get("section", 1), lang, version, source["date"])
    page.name_line(program["name"], text(program, lang, "summary"))
    page.section("synopsis")
    page.add(text(program, lang, "synopsis", f".B {program['name']}\n.RI [ {page.h['options_word']} ]"))
    page.section("description")
    page.add(text(program, lang, "description"))
    if program.get("verbs"):
        page.section("commands")
        for verb in source["verb"]:
            page.lines.append(".TP")
            page.add(f".B {verb['name']}" + (f" {text(verb, lang, 'arguments')}" if text(verb, lang, "arguments") else ""))
            page.add(text(verb, lang, "summary") + page.h["stop"])
            page.add(f"{page.h['more']}\n.BR {page_name(verb)} (1){page.h['stop']}")
    if program.get("keys"):
        for settings_file in source["settings_file"]:
            page.lines.append(f".SH {settings_file['path']}")
            page.add(text(settings_file, lang, "text"))
            for key in (k for k in source["key"] if k["file"] == settings_file["name"]):
                page.item(f".B {key['name']}", text(key, lang, "text"))
                if "default" in key:
                    default = key["default"] or page.h["no_default"]
                    page.add(f"{page.h['default']}: {default}{page.h['stop']}")
    if program.get("section", 1) == 1:
        page.section("options")
        page.add(text(program, lang, "options"))
        common_options(page, source, lang, program["name"])
    if program.get("exit_status"):
        exit_status(page, source, lang)
    page.examples(text(program, lang, "examples"))
    files(page, program, lang)
    see = list(program.get("see_also", []))
    if program.get("verbs"):
        see = [f"{page_name(v)} (1)" for v in source["verb"]] + see
    page.see_also(see)
    return page.render()


def verb_page(source, verb, lang, version):
    name = page_name(verb)
    page = Page(name, 1, lang, version, source["date"])
    page.name_line(name, text(verb, lang, "summary"))
    page.section("synopsis")
    arguments = text(verb, lang, "arguments")
    page.add(f".B velkadm {verb['name']}\n.RI [ {page.h['options_word']} ]" + (f"\n{arguments}" if arguments else ""))
    page.section("description")
    page.add(text(verb, lang, "text"))
    page.section("options")
    page.add(text(verb, lang, "options"))
    common_options(page, source, lang, "velkadm")
    exit_status(page, source, lang)
    page.examples(text(verb, lang, "examples"))
    page.see_also(["velkadm (1)"] + verb.get("see_also", []))
    return page.render()


def pages(source, version):
    """(component, path below share/man, roff text) of every page."""
    for lang, folder in LANGUAGES.items():
        prefix = f"{folder}/" if folder else ""
        for program in source["program"]:
            section = program.get("section", 1)
            yield (program["component"], f"{prefix}man{section}/{program['name']}.{section}.gz",
                   program_page(source, program, lang, version))
        for verb in source["verb"]:
            yield ("admin", f"{prefix}man1/{page_name(verb)}.1.gz", verb_page(source, verb, lang, version))


def main():
    source = tomllib.loads(Path(sys.argv[1]).read_text(encoding="utf-8"))
    if sys.argv[2] == "--list":
        for component, path, _ in pages(source, "0"):
            print(component, path)
        return
    out, version = Path(sys.argv[2]), sys.argv[3]
    for _, path, roff in pages(source, version):
        target = out / path
        target.parent.mkdir(parents=True, exist_ok=True)
        # Best compression, no name and no time inside: the same bytes from every build.
        with open(target, "wb") as f, gzip.GzipFile(filename="", mode="wb", compresslevel=9,
                                                     fileobj=f, mtime=0) as z:
            z.write(roff.encode("utf-8"))


if __name__ == "__main__":
    main()
