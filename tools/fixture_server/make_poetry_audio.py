#!/usr/bin/env python3
"""Writes the recitation recordings of a few demo poems (espeak-ng + lame) and their timing
entries (`audio.words`: one per spoken character of the title, dynasty, author and body).

Each character is spoken on its own and the pieces are joined with short pauses, so every
character's start and end in the recording are known exactly. Run from anywhere; it rewrites
data/media/poetry/*.mp3 and the `audio` members in data/poetry/poems.json next to this script.
The results are committed, so the fixture server itself needs none of these tools. Addresses
start with "{base}", which the server replaces by its own origin.
"""

import array
import json
import os
import shutil
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
POEMS = os.path.join(DATA, "poetry", "poems.json")
AUTHORS = os.path.join(DATA, "poetry", "authors.json")
MEDIA = os.path.join(DATA, "media", "poetry")

# A verse poem with pinyin, notes and a variant; a lyric.
RECITED = ["jing-ye-si", "ru-meng-ling-chang-ji-xi-ting-ri-mu"]

RATE = 22050
SPEED = 145  # words per minute: an unhurried, reciting pace
SILENCE = 250  # sample magnitude below which the ends of a syllable are cut
GAP_MS = 70  # between two characters
PHRASE_MS = 320  # after a comma and the like
STOP_MS = 560  # after a full stop, and after each header text
PHRASE_MARKS = set("，、；：")
STOP_MARKS = set("。？！")


def spoken(char):
    return not (char in PHRASE_MARKS or char in STOP_MARKS or char.isspace() or not char.isalnum())


def syllable(char, work):
    path = os.path.join(work, "s.wav")
    subprocess.run(["espeak-ng", "-v", "cmn", "-s", str(SPEED), "-w", path, char], check=True)
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 1 and w.getsampwidth() == 2
        samples = array.array("h", w.readframes(w.getnframes()))
    start = next((i for i, s in enumerate(samples) if abs(s) > SILENCE), 0)
    end = len(samples) - next((i for i, s in enumerate(reversed(samples)) if abs(s) > SILENCE), 0)
    return samples[start:end]


def silence(ms):
    return array.array("h", [0]) * (RATE * ms // 1000)


def ms_of(samples):
    return round(len(samples) * 1000 / RATE)


def recite(poem, author_name, work):
    """The samples of the whole recitation and its timing entries."""
    texts = [("title", -1, poem["title"]), ("dynasty", -1, poem["dynasty_name"]), ("author", -1, author_name)]
    if poem.get("has_pinyin"):
        rows = ["".join(cell["h"] for cell in line) for line in poem["pinyin_lines"]]
    else:
        rows = poem["lines"]
    texts += [("body", index, row) for index, row in enumerate(rows)]

    samples = silence(300)
    words = []
    for section, line, text in texts:
        for index, char in enumerate(text):
            if not spoken(char):
                samples += silence(STOP_MS if char in STOP_MARKS else PHRASE_MS)
                continue
            start = ms_of(samples)
            samples += syllable(char, work)
            words.append({"start_ms": start, "end_ms": ms_of(samples), "section": section, "line": line,
                          "char_index": index})
            samples += silence(GAP_MS)
        if section != "body":
            samples += silence(STOP_MS)
    samples += silence(400)
    return samples, words


def main():
    for tool in ("espeak-ng", "lame"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed")
    with open(POEMS, encoding="utf-8") as f:
        poems = json.load(f)
    with open(AUTHORS, encoding="utf-8") as f:
        authors = {author["slug"]: author["name"] for author in json.load(f)}
    os.makedirs(MEDIA, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        for poem in poems:
            if poem["slug"] not in RECITED:
                continue
            samples, words = recite(poem, authors.get(poem["author_slug"], ""), work)
            wav = os.path.join(work, "poem.wav")
            with wave.open(wav, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(RATE)
                w.writeframes(samples.tobytes())
            mp3 = os.path.join(MEDIA, poem["slug"] + ".mp3")
            subprocess.run(["lame", "--quiet", "-m", "m", "-b", "24", wav, mp3], check=True)
            poem["audio"] = {"url": "{base}/media/poetry/" + poem["slug"] + ".mp3", "words": words}
            print(f"{poem['slug']}: {ms_of(samples)} ms, {len(words)} characters, {os.path.getsize(mp3)} bytes")

    with open(POEMS, "w", encoding="utf-8") as f:
        f.write(json.dumps(poems, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
