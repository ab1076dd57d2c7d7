// The gallery page: a fixed template (style and script written here) around
// the catalog's index. The script builds every element with the DOM's
// createElement and textContent, never from markup, so no text of a rules
// file or a keymap name can become markup; pictures are <img> elements, in
// which no script of an SVG file runs.

#include "catalog/gallery.h"

#include <string_view>

namespace Catalog {

namespace {

// Builds one self-contained HTML page by placing the caller's index JSON between two constant
// pieces of text. The first piece carries the styles and the static markup and stops inside an
// open script element of type application/json; the second closes that element and brings the
// script that reads it. In the browser that script parses the block once, derives each layout's
// typing answers when they are first needed, and fills the result list and the detail panel from
// them. The search text and the URL hash drive what is shown, so the C++ side has no state and no
// ordering beyond head, index, tail.
constexpr std::string_view PageHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>Keyboard layouts: the mapsmith catalog</title>
<style>
:root { --ink: #1d1d1f; --muted: #555; --line: #c9ccd1; --accent: #0b57d0; --hit: #fff3c4; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.45 "DejaVu Sans", system-ui, sans-serif; color: var(--ink); background: #f6f7f9; }
header { padding: 0.8rem 1.2rem 0.4rem; background: #fff; border-bottom: 1px solid var(--line); }
h1 { margin: 0 0 0.2rem; font-size: 1.5rem; }
#summary { margin: 0; color: var(--muted); font-size: 0.9rem; }
.search { padding: 0.8rem 1.2rem; background: #fff; border-bottom: 1px solid var(--line); }
.search label { display: block; font-weight: bold; margin-bottom: 0.3rem; }
#q { width: min(40rem, 100%); font-size: 1.15rem; padding: 0.45rem 0.6rem; border: 2px solid #767b85; border-radius: 6px; }
#hint { margin: 0.35rem 0 0; color: var(--muted); font-size: 0.9rem; }
.columns { display: flex; gap: 1rem; padding: 1rem 1.2rem; align-items: flex-start; }
#list-section { flex: 0 0 25rem; max-width: 25rem; }
#results-heading, #detail h2 { margin-top: 0; }
#results-heading { font-size: 1.1rem; }
#count { margin: 0 0 0.5rem; color: var(--muted); }
#results { list-style: none; margin: 0; padding: 0; max-height: calc(100vh - 12rem); overflow-y: auto; border: 1px solid var(--line); border-radius: 6px; background: #fff; }
#results li { border-bottom: 1px solid #eceef1; }
#results a { display: block; padding: 0.4rem 0.6rem; color: inherit; text-decoration: none; }
#results a:hover { background: #eef3fd; }
#results a:focus, #results a[aria-current="true"] { outline: 3px solid var(--accent); outline-offset: -3px; background: #eef3fd; }
.r-desc { font-weight: bold; display: -webkit-box; -webkit-line-clamp: 3; -webkit-box-orient: vertical; overflow: hidden; }
.r-name { color: var(--muted); font-size: 0.88rem; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; }
#results a, #detail h2, #count { overflow-wrap: anywhere; }
.r-how { display: block; font-size: 0.92rem; margin-top: 0.15rem; }
#detail { flex: 1 1 auto; min-width: 0; background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: 1rem 1.2rem; }
#detail:focus { outline: 3px solid var(--accent); }
#detail img { width: 100%; height: auto; border: 1px solid var(--line); border-radius: 4px; background: #fff; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.2rem 1rem; margin: 0 0 1rem; }
dl.facts dt { font-weight: bold; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.downloads a { display: inline-block; margin: 0 0.8rem 0.4rem 0; padding: 0.35rem 0.7rem; border: 1px solid var(--accent); border-radius: 5px; color: var(--accent); text-decoration: none; }
.downloads a:focus, .downloads a:hover { background: var(--accent); color: #fff; }
pre { background: #f0f2f5; padding: 0.6rem 0.8rem; border-radius: 5px; overflow-x: auto; font-size: 0.9rem; }
kbd { display: inline-block; min-width: 1.4em; padding: 0 0.3em; border: 1px solid #8d939c; border-bottom-width: 2px; border-radius: 4px; background: #fafafa; font: inherit; text-align: center; }
table { border-collapse: collapse; margin: 0.4rem 0 1rem; }
th, td { border: 1px solid #dde0e4; padding: 0.2rem 0.5rem; text-align: left; vertical-align: top; }
td.ch { font-size: 1.2rem; text-align: center; min-width: 2.2em; }
tr.hit td { background: var(--hit); }
.answer { font-size: 1.1rem; background: var(--hit); padding: 0.5rem 0.7rem; border-radius: 5px; }
details { margin: 0.6rem 0; }
summary { cursor: pointer; font-weight: bold; }
summary:focus { outline: 3px solid var(--accent); }
.muted { color: var(--muted); }
@media (max-width: 60rem) { .columns { flex-direction: column; } #list-section { max-width: none; flex: none; width: 100%; } #results { max-height: 40vh; } }
</style>
</head>
<body>
<header>
<h1>Keyboard layouts</h1>
<p id="summary"></p>
</header>
<main>
<div class="search" role="search">
<label for="q">Search by name, description, language, country, or a character such as ő</label>
<input id="q" type="search" autocomplete="off" spellcheck="false" aria-describedby="hint" aria-controls="results">
<p id="hint">One character (or U+0151) lists the layouts that type it and how. Down arrow moves into the results, Up and Down move through them, Enter opens one, Escape comes back here.</p>
</div>
<div class="columns">
<section id="list-section" aria-labelledby="results-heading">
<h2 id="results-heading">Layouts</h2>
<p id="count" role="status" aria-live="polite"></p>
<ul id="results" aria-labelledby="results-heading"></ul>
</section>
<section id="detail" tabindex="-1" aria-labelledby="detail-title" hidden></section>
</div>
</main>
<script type="application/json" id="catalog-data">)page";

constexpr std::string_view PageTail = R"page(</script>
<script>
"use strict";
(function () {
const data = JSON.parse(document.getElementById("catalog-data").textContent);
const layouts = data.layouts;
const byId = new Map(layouts.map(l => [l.id, l]));
const q = document.getElementById("q");
const results = document.getElementById("results");
const count = document.getElementById("count");
const detail = document.getElementById("detail");

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "text") e.textContent = v; else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

document.getElementById("summary").textContent =
  layouts.length + " layouts: " + data.counts.xkb + " XKB layouts and variants (xkb-data " +
  (data.xkbData.version || "of unknown version") + ") and " + data.counts.console +
  " console keymaps (console-data " + (data.consoleData.version || "of unknown version") +
  "), each as a vmap, a keymap and a picture. Made by " + data.generator + ".";

// Modifier states: bit 1 Shift, 2 AltGr, 4 Control, 8 Alt.
const MOD_NAMES = [[1, "Shift"], [2, "AltGr"], [4, "Ctrl"], [8, "Alt"]];
const KEY_NAMES = {1: "Esc", 14: "Backspace", 15: "Tab", 28: "Enter", 57: "Space", 41: "the key left of 1",
  43: "the key above Enter", 86: "the key right of left Shift", 55: "keypad *", 71: "keypad 7", 72: "keypad 8",
  73: "keypad 9", 74: "keypad -", 75: "keypad 4", 76: "keypad 5", 77: "keypad 6", 78: "keypad +",
  79: "keypad 1", 80: "keypad 2", 81: "keypad 3", 82: "keypad 0", 83: "keypad .", 96: "keypad Enter",
  98: "keypad /"};

function charText(cp) {
  if (cp === 32) return "Space";
  const s = String.fromCodePoint(cp);
  return /\p{M}/u.test(s) ? "\u25CC" + s : s;
}
function codePoint(cp) { return "U+" + cp.toString(16).toUpperCase().padStart(4, "0"); }

// A layout's answers, made when first asked: what each character is typed
// with, and the character printed on each key.
function ways(l) {
  if (l._ways) return l._ways;
  const direct = new Map(), dead = new Map(), label = new Map(), all = new Map();
  for (const [c, k, m] of l.types) {
    direct.set(c, [k, m]);
    if (m === 0 && !label.has(k)) label.set(k, c);
  }
  for (const [c, k, m] of l.dead) {
    dead.set(c, [k, m]);
    if (m === 0 && !label.has(k)) label.set(k, c);
  }
  for (const [c, k, m] of l.types) all.set(c, {kind: "key", key: [k, m]});
  for (const [f, s, r] of l.rules) {
    if (all.has(r)) continue;
    if (dead.has(f) && direct.has(s)) all.set(r, {kind: "dead", dead: dead.get(f), deadChar: f, key: direct.get(s), second: s});
  }
  if (l.multi) {
    for (const [f, s, r] of l.rules) {
      if (!all.has(r) && direct.has(f) && direct.has(s))
        all.set(r, {kind: "compose", first: direct.get(f), second: direct.get(s), f: f, s: s});
    }
  }
  l._ways = {direct: direct, dead: dead, label: label, all: all};
  return l._ways;
}

function keyName(l, k) {
  // Keypad keys by their place: their characters repeat the main block's.
  if ((k >= 71 && k <= 83) || k === 55 || k === 96 || k === 98) return KEY_NAMES[k];
  const c = ways(l).label.get(k);
  if (c !== undefined && c !== 32) return charText(c);
  return KEY_NAMES[k] || ("key " + k);
}

// A key with its modifiers as <kbd> elements, and the same in words.
function keys(l, key) {
  const [k, m] = key;
  const span = el("span");
  const words = [];
  for (const [bit, name] of MOD_NAMES) {
    if (m & bit) { span.append(el("kbd", {text: name}), " + "); words.push(name); }
  }
  const name = keyName(l, k);
  span.append(el("kbd", {text: name}));
  words.push(name.length === 1 ? "the key " + name : name);
  return [span, words.join(" and ")];
}

function howElement(l, way) {
  const out = el("span", {class: "how"});
  const words = [];
  const add = (key) => { const [s, w] = keys(l, key); out.append(s); words.push(w); };
  if (way.kind === "key") {
    add(way.key);
  } else if (way.kind === "dead") {
    add(way.dead);
    out.append(" (dead " + charText(way.deadChar) + "), then ");
    words.push("then");
    add(way.key);
  } else {
    add(l.multi);
    out.append(" (Compose), then ");
    add(way.first);
    out.append(", then ");
    add(way.second);
    words.splice(1, 0, "then");
    words.splice(3, 0, "then");
  }
  out.setAttribute("aria-label", words.join(" "));
  return out;
}

function searchText(l) {
  if (l._text === undefined)
    l._text = [l.name, l.description, l.short, l.layout || "", l.variant || "", l.kind,
               l.languages.join(" "), l.countries.join(" ")].join("\n").toLowerCase();
  return l._text;
}

// One character asked for: itself, or "U+XXXX".
function askedCharacter(text) {
  const m = /^u\+([0-9a-f]{4,6})$/i.exec(text);
  if (m) return parseInt(m[1], 16);
  const chars = Array.from(text);
  return chars.length === 1 ? chars[0].codePointAt(0) : null;
}

let shown = [];
let asked = null;

function render() {
  const text = q.value.trim();
  asked = text === "" ? null : askedCharacter(text);
  results.textContent = "";
  shown = [];
  if (asked !== null) {
    const rank = {key: 0, dead: 1, compose: 2};
    for (const l of layouts) {
      const way = ways(l).all.get(asked);
      if (way) shown.push([l, way]);
    }
    shown.sort((a, b) => rank[a[1].kind] - rank[b[1].kind] || a[0].description.localeCompare(b[0].description));
    count.textContent = shown.length + " layouts type " + charText(asked) + " (" + codePoint(asked) + ")";
  } else {
    const words = text.toLowerCase().split(/\s+/).filter(w => w);
    for (const l of layouts)
      if (words.every(w => searchText(l).includes(w))) shown.push([l, null]);
    // Layouts whose name or description holds the words as typed come first.
    const phrase = text.toLowerCase();
    const whole = l => (l.description.toLowerCase().includes(phrase) || l.name.toLowerCase() === phrase) ? 0 : 1;
    if (phrase) shown.sort((a, b) => whole(a[0]) - whole(b[0]));
    count.textContent = shown.length + (shown.length === 1 ? " layout" : " layouts") +
      (words.length ? " match \u201C" + text + "\u201D" : "");
  }
  const fragment = document.createDocumentFragment();
  for (const [l, way] of shown) {
    const a = el("a", {href: "#layout=" + encodeURIComponent(l.id), "data-id": l.id, class: "result"},
      el("span", {class: "r-desc", text: l.description || l.name}),
      el("span", {class: "r-name", text: l.name + (l.kind === "xkb" ? " \u00B7 XKB" : " \u00B7 console")}));
    if (way) a.append(el("span", {class: "r-how"}, howElement(l, way)));
    fragment.append(el("li", {}, a));
  }
  results.append(fragment);
}

function buildLines(l) {
  const out = l.id.replace(/^.*\//, "") + ".vmap";
  const lines = [];
  if (l.kind === "xkb") {
    let line = "mapsmith_add_vmap(keymap OUTPUT " + out + " XKB_LAYOUT " + l.layout;
    if (l.variant) line += " XKB_VARIANT " + l.variant;
    lines.push("# converted at build time from the installed xkb-data", line + ")");
  }
  lines.push("# from the catalog's keymap (find_package(mapsmith) sets MAPSMITH_LAYOUTS_DIR)",
    "mapsmith_add_vmap(keymap OUTPUT " + out + " INPUTS ${MAPSMITH_LAYOUTS_DIR}/" + l.files.kmap + ")");
  return lines.join("\n");
}

function show(id, focus) {
  const l = byId.get(id);
  for (const a of results.querySelectorAll("a[aria-current]")) a.removeAttribute("aria-current");
  if (!l) { welcome(); return; }
  const current = results.querySelector('a[data-id="' + CSS.escape(id) + '"]');
  if (current) current.setAttribute("aria-current", "true");
  const w = ways(l);
  detail.textContent = "";
  detail.append(el("h2", {id: "detail-title", text: l.description || l.name}));
  if (asked !== null) {
    const way = w.all.get(asked);
    const p = el("p", {class: "answer", id: "answer"});
    if (way) p.append(charText(asked) + " (" + codePoint(asked) + "): ", howElement(l, way));
    else p.append("This layout does not type " + charText(asked) + " (" + codePoint(asked) + ").");
    detail.append(p);
  }
  const facts = el("dl", {class: "facts"});
  const fact = (k, v) => { if (v) facts.append(el("dt", {text: k}), el("dd", {text: v})); };
  fact("Name", l.name);
  fact("Kind", l.kind === "xkb" ? "XKB layout (" + l.source + ")" : "Console keymap");
  if (l.kind === "console") fact("Keymap", l.keymap);
  fact("Languages", l.languages.join(", "));
  fact("Countries", l.countries.join(", "));
  fact("Tables", l.mappings + " key records, " + l.composeRules + " compose rules, " + l.bytes + " bytes");
  fact("SHA-256", l.sha256);
  const lo = l.leftOut;
  const left = [];
  if (lo.symbols) left.push(lo.symbols + " symbols a console keymap cannot carry (" + lo.names.join(", ") + (lo.names.length < lo.symbols ? ", \u2026" : "") + ")");
  if (lo.composeRules) left.push(lo.composeRules + " compose rules outside every single-byte character set");
  if (lo.otherGroups) left.push(lo.otherGroups + " further groups");
  if (lo.warningCount) left.push(lo.warningCount + " reader warnings");
  fact("Left out", left.join("; ") || "nothing");
  detail.append(facts);

  const img = el("img", {alt: "Picture of the keyboard with the " + (l.description || l.name) +
    " layout: what each key types plain, with Shift, with AltGr and with both", id: "picture"});
  img.src = l.files.svg;
  detail.append(el("figure", {}, img));

  detail.append(el("h3", {text: "Download"}));
  const dl = el("p", {class: "downloads"});
  dl.append(el("a", {href: l.files.vmap, download: "", id: "download-vmap", text: "vmap (" + l.bytes + " bytes)"}),
            el("a", {href: l.files.kmap, download: "", id: "download-kmap", text: "keymap text"}),
            el("a", {href: l.files.svg, download: "", text: "picture (SVG)"}));
  detail.append(dl);
  detail.append(el("h3", {text: "Use it in a build"}));
  detail.append(el("pre", {}, el("code", {text: buildLines(l)})));

  if (lo.warnings.length) {
    const list = el("ul");
    for (const m of lo.warnings) list.append(el("li", {text: m}));
    detail.append(el("details", {}, el("summary", {text: "Reader warnings (" + lo.warningCount + (lo.warningCount > lo.warnings.length ? ", the first " + lo.warnings.length : "") + ")"}), list));
  }

  const rows = [];
  for (const [c, way] of w.all) rows.push([c, way]);
  rows.sort((a, b) => a[0] - b[0]);
  const table = el("table", {}, el("caption", {class: "muted", text: "Each character with the easiest way to type it"}),
    el("thead", {}, el("tr", {}, el("th", {scope: "col", text: "Character"}), el("th", {scope: "col", text: "Code point"}), el("th", {scope: "col", text: "How"}))));
  const body = el("tbody");
  for (const [c, way] of rows) {
    const tr = el("tr", {}, el("td", {class: "ch", text: charText(c)}), el("td", {text: codePoint(c)}), el("td", {}, howElement(l, way)));
    if (c === asked) tr.className = "hit";
    body.append(tr);
  }
  table.append(body);
  detail.append(el("details", {open: ""}, el("summary", {text: "What it types (" + rows.length + " characters)"}), table));

  if (l.rules.length) {
    const rt = el("table", {}, el("thead", {}, el("tr", {}, el("th", {scope: "col", text: "First"}), el("th", {scope: "col", text: "Then"}), el("th", {scope: "col", text: "Gives"}))));
    const rb = el("tbody");
    for (const [f, s, r] of l.rules) {
      const tr = el("tr", {}, el("td", {class: "ch", text: charText(f)}), el("td", {class: "ch", text: charText(s)}), el("td", {class: "ch", text: charText(r)}));
      if (r === asked) tr.className = "hit";
      rb.append(tr);
    }
    rt.append(rb);
    detail.append(el("details", {}, el("summary", {text: "Compose rules (" + l.rules.length + "): a dead key or the Compose key with a first character, then a second"}), rt));
  }
  detail.hidden = false;
  if (focus) detail.focus();
}

function welcome() {
  detail.textContent = "";
  detail.append(el("h2", {id: "detail-title", text: "Choose a layout"}),
    el("p", {text: "Open a layout from the list to see its picture, every character it types and how, its compose rules, its files and the lines that use it in a build."}),
    el("p", {text: "Looking for a character? Type it alone in the search box: the list then shows the layouts that type it, easiest first, with the keys to press."}));
  detail.hidden = false;
}

function route(focus) {
  const m = /^#layout=(.*)$/.exec(location.hash);
  if (m && byId.has(decodeURIComponent(m[1]))) show(decodeURIComponent(m[1]), focus);
  else welcome();
}

function links() { return Array.from(results.querySelectorAll("a.result")); }

q.addEventListener("input", () => { render(); });
q.addEventListener("keydown", e => {
  if (e.key === "ArrowDown" || (e.key === "Enter" && links().length)) {
    const first = links()[0];
    if (first) { e.preventDefault(); if (e.key === "Enter") first.click(); else first.focus(); }
  }
});
results.addEventListener("keydown", e => {
  const all = links();
  const i = all.indexOf(document.activeElement);
  let next = null;
  if (e.key === "ArrowDown") next = all[Math.min(i + 1, all.length - 1)];
  else if (e.key === "ArrowUp") next = i <= 0 ? q : all[i - 1];
  else if (e.key === "Home") next = all[0];
  else if (e.key === "End") next = all[all.length - 1];
  else if (e.key === "Escape") next = q;
  if (next) { e.preventDefault(); next.focus(); }
});
results.addEventListener("click", e => {
  const a = e.target.closest("a.result");
  if (!a) return;
  e.preventDefault();
  const hash = "#layout=" + encodeURIComponent(a.dataset.id);
  if (location.hash === hash) show(a.dataset.id, false);
  else history.pushState(null, "", hash);
  show(a.dataset.id, false);
  a.focus();
});
detail.addEventListener("keydown", e => {
  if (e.key === "Escape") { e.preventDefault(); const a = results.querySelector("a[aria-current]"); (a || q).focus(); }
});
window.addEventListener("popstate", () => route(false));
window.addEventListener("hashchange", () => route(false));
render();
route(false);
q.focus();
})();
</script>
</body>
</html>
)page";

} // namespace

void galleryPage(const std::string& indexJson, std::string& html) {
    // Because this empties the output before the index is read, `html` and `indexJson` must be two
    // different strings; passing the same one for both would lose the index.
    html.clear();
    // The three lengths add up to exactly the final size, so the appends below need no further
    // allocation, which matters when the index is large. A piece added to the page should be added
    // to this sum as well.
    html.reserve(PageHead.size() + indexJson.size() + PageTail.size());
    // The order is fixed by the markup: the head leaves the data element open, the index fills it
    // and the tail closes it. Nothing may be put between them except whitespace, which JSON.parse
    // accepts around a value.
    html.append(PageHead).append(indexJson).append(PageTail);
}

} // namespace Catalog
