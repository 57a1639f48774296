// The page: the translator's loop of vesk-decoder, vesk-check and vesk-coder on files opened in
// the browser. Every decode, check and encode is the core's (vesk-core.js, the sources of src/
// compiled to WebAssembly, through web/binding.cpp); this file only moves bytes between the
// controls, the editor and the core, and shows what the core reports.
import { EditorState, Text } from "@codemirror/state";
import {
  EditorView,
  Decoration,
  MatchDecorator,
  ViewPlugin,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, insertNewline } from "@codemirror/commands";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { lintGutter, lintKeymap, setDiagnostics } from "@codemirror/lint";

const $ = (id) => document.getElementById(id);

// How long after the last key the check runs, in milliseconds.
const checkDelay = 100;

// What the page has opened, beside the core's Workspace, which holds the same files.
const page = {
  core: null,
  workspace: null,
  limits: null,
  // The main script: its name, the bytes it was opened or decoded with (null for a script
  // typed into an empty editor), whether it is shown a character per byte, the document as it
  // was opened (while the editor holds the same text, the script is those bytes) and as it
  // was last saved.
  script: { name: "script.txt", bytes: null, latin1: false, decoded: false, opened: Text.empty, saved: Text.empty, notes: [] },
  font: null, // { name, bytes }
  message: null, // the message file decoded, which every check compares with: { name, bytes }
  refusedMessage: null, // a message file the decoder refused, tried again in another edition
  table: null, // { name, bytes, refusal }
  includes: [], // the files opened for the script to include: { name, bytes }
  parts: [], // the parts of a decoded script too long for one file: { name, bytes }
  checks: 0,
  timer: 0,
  queue: Promise.resolve(),
};

let view = null;

// --- Bytes and text -------------------------------------------------------------------------

// The editor's text of a script's bytes: UTF-8 when they are UTF-8 (a byte-order mark kept as
// a character), otherwise one character per byte.
function textOf(bytes) {
  try {
    return { text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes), latin1: false };
  } catch {
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return { text, latin1: true };
  }
}

// The bytes of an edited script: every line ended by CR LF, in UTF-8, or a byte per character
// for a script shown a character per byte (a character past U+00FF, which no byte is, in
// UTF-8).
function bytesOf(doc, latin1) {
  const text = doc.sliceString(0, doc.length, "\r\n");
  if (!latin1) return new TextEncoder().encode(text);
  const bytes = new Uint8Array(text.length);
  let wide = false;
  for (let at = 0; at < text.length; ++at) {
    const code = text.charCodeAt(at);
    if (code > 0xff) { wide = true; break; }
    bytes[at] = code;
  }
  if (!wide) return bytes;
  const parts = [];
  for (const character of text) {
    const code = character.codePointAt(0);
    if (code <= 0xff) parts.push(code);
    else parts.push(...new TextEncoder().encode(character));
  }
  return Uint8Array.from(parts);
}

function edited() {
  return page.script.bytes === null || !view.state.doc.eq(page.script.opened);
}

// The script as vesk-coder would read it: its own bytes while it is as it was opened.
function scriptBytes() {
  return edited() ? bytesOf(view.state.doc, page.script.latin1) : page.script.bytes;
}

function hasScript() {
  return page.script.bytes !== null || view.state.doc.length > 0;
}

// The line ends of a script's bytes: how many CR LF, LF alone and CR alone.
function lineEnds(bytes) {
  const ends = { crlf: 0, lf: 0, cr: 0 };
  for (let at = 0; at < bytes.length; ++at) {
    if (bytes[at] === 13) {
      if (bytes[at + 1] === 10) { ends.crlf++; at++; } else ends.cr++;
    } else if (bytes[at] === 10) ends.lf++;
  }
  return ends;
}

const numberFormat = new Intl.NumberFormat("en-US");
const commas = (value) => numberFormat.format(value);

// --- Status ---------------------------------------------------------------------------------

// The latest refusal or problem; after an action that went well, what there is to know about
// the script itself (its line ends, its bytes), if anything.
function status(text) {
  $("status").textContent = text || page.script.notes.join(" ");
}

// --- The editor -----------------------------------------------------------------------------

// The look of a script: the start of each entry and the escapes.
const scriptMarks = new MatchDecorator({
  regexp: /^[ \t]*\[[^\]\r\n]*\]\[|\{\{|\{[0-9A-Fa-f]*\}|^#.*$/g,
  decoration: (match) =>
    Decoration.mark({
      class: match[0].startsWith("#") ? "cm-include" : match[0].startsWith("{") ? "cm-escape" : "cm-entry",
    }),
});
const scriptLook = ViewPlugin.fromClass(
  class {
    constructor(view) { this.decorations = scriptMarks.createDeco(view); }
    update(update) { this.decorations = scriptMarks.updateDeco(update, this.decorations); }
  },
  { decorations: (plugin) => plugin.decorations },
);

const extensions = [
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightSpecialChars(),
  history(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLine(),
  highlightSelectionMatches(),
  search({ top: true }),
  lintGutter(),
  scriptLook,
  // Enter inserts a line end alone: a script's text is written as typed, with no indentation.
  keymap.of([{ key: "Enter", run: insertNewline }, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...lintKeymap]),
  EditorView.updateListener.of((update) => {
    if (update.docChanged) scheduleCheck();
  }),
];

function showScript(text) {
  view.setState(EditorState.create({ doc: text, extensions }));
}

// Puts a script into the editor: `bytes` as opened or decoded. Returns what there is to know
// about it, which #status shows.
function openScript(name, bytes, decoded) {
  const { text, latin1 } = textOf(bytes);
  showScript(text);
  const notes = [];
  page.script = { name, bytes, latin1, decoded, opened: view.state.doc, saved: view.state.doc, notes };
  const ends = lineEnds(bytes);
  if (ends.lf || ends.cr) {
    const kind = ends.lf && ends.cr ? "LF alone and CR alone" : ends.lf ? "LF alone (Unix)" : "CR alone";
    notes.push(`${name} has line ends of ${kind}: it is checked as it is, and once edited it is saved with CR LF line ends.`);
  }
  if (latin1) {
    notes.push(`${name} is not UTF-8: it is shown one character per byte, and saved the same way.`);
  }
  if (bytes.length > page.limits.script) {
    notes.push(`${name} is ${commas(bytes.length)} bytes, more than the ${commas(page.limits.script)} that vesk-coder reads.`);
  }
  return notes;
}

// The script's name, and whether it has edits not saved.
function showScriptName() {
  const unsaved = !view.state.doc.eq(page.script.saved);
  $("script-name").textContent = hasScript() ? `${page.script.name}${unsaved ? " (edited, not saved)" : ""}` : "";
}

function jumpTo(line, column) {
  const doc = view.state.doc;
  if (line < 1 || line > doc.lines) return;
  const at = doc.line(line);
  const pos = Math.min(at.from + Math.max(0, (column || 1) - 1), at.to);
  view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: "center" }) });
  view.focus();
}

// --- The check ------------------------------------------------------------------------------

function scheduleCheck() {
  clearTimeout(page.timer);
  page.timer = setTimeout(() => {
    page.timer = 0;
    enqueue(runCheck);
  }, checkDelay);
}

function editionLetter() {
  return $("edition").value;
}

// Runs vesk-check on the script as it stands and shows its report; with no script, shows
// none. Either way #room's data-checked is raised once the page shows the result.
function runCheck() {
  clearTimeout(page.timer);
  page.timer = 0;
  if (!hasScript()) {
    showReport(null, 0);
    return;
  }
  const bytes = scriptBytes();
  const start = performance.now();
  const json = page.workspace.check(editionLetter(), page.script.name, bytes);
  const ms = performance.now() - start;
  showReport(JSON.parse(json), ms);
}

function place(file, line, column) {
  if (!line) return file;
  return column ? `${file}:${line}:${column}` : `${file}:${line}`;
}

function showReport(report, ms) {
  const room = $("room");
  const list = $("findings");
  list.replaceChildren();
  const diagnostics = [];
  const doc = view.state.doc;
  if (report) {
    for (const finding of report.findings) {
      const item = document.createElement("li");
      item.dataset.severity = finding.severity;
      item.dataset.code = finding.code;
      item.dataset.file = finding.file ?? "";
      item.dataset.line = finding.line ?? 0;
      if (finding.column != null) item.dataset.column = finding.column;
      const where = document.createElement("span");
      where.className = "where";
      where.textContent = `${place(finding.file ?? "", finding.line, finding.column)}: ${finding.severity}:`;
      const words = document.createElement("span");
      words.className = "words";
      words.textContent = `${finding.message} [${finding.code}]`;
      item.append(where, " ", words);
      if (finding.hint) {
        const hint = document.createElement("span");
        hint.className = "hint";
        hint.textContent = finding.hint;
        item.append(" ", hint);
      }
      const inScript = finding.file === page.script.name && finding.line >= 1 && finding.line <= doc.lines;
      if (inScript) {
        item.classList.add("jumps");
        item.tabIndex = 0;
        item.addEventListener("click", () => jumpTo(finding.line, finding.column));
        item.addEventListener("keydown", (event) => {
          if (event.key === "Enter") jumpTo(finding.line, finding.column);
        });
        const line = doc.line(finding.line);
        let from = line.from;
        let to = line.to;
        if (finding.column) {
          from = Math.min(line.from + finding.column - 1, line.to);
          to = Math.min(from + 1, line.to);
        }
        diagnostics.push({ from, to, severity: finding.severity, message: `${finding.message} [${finding.code}]`, source: "vesk-check" });
      }
      list.append(item);
    }
  }
  $("findings-none").hidden = !report || report.findings.length > 0;
  view.dispatch(setDiagnostics(view.state, diagnostics));
  showRoom(report);
  showScriptName();
  room.dataset.checkMs = ms.toFixed(3);
  room.dataset.checked = String(++page.checks);
}

// The meter: the bytes of the file against its 65,536, each page's part, the largest messages.
function showRoom(report) {
  const room = $("room");
  const limit = report ? report.limit : 65536;
  room.dataset.limit = limit;
  const coded = report && report.bytes != null;
  room.dataset.bytes = coded ? report.bytes : "";
  room.dataset.left = coded ? report.left : "";
  const bar = $("room-bar");
  bar.replaceChildren();
  const figures = $("room-figures");
  const pages = $("room-pages");
  const largest = $("room-largest");
  pages.replaceChildren();
  largest.replaceChildren();
  room.classList.toggle("over", coded && report.left < 0);
  if (!report) {
    figures.textContent = "Open a message file, or a font and a script.";
    return;
  }
  if (!coded) {
    figures.textContent = "No sizes: the script cannot be coded (see below).";
    return;
  }
  const scale = Math.max(limit, report.bytes);
  const pageTotal = report.pages.reduce((sum, bytes) => sum + bytes, 0);
  const segment = (bytes, className, title) => {
    const part = document.createElement("span");
    part.className = className;
    part.style.width = `${(100 * bytes) / scale}%`;
    part.title = title;
    bar.append(part);
  };
  segment(report.bytes - pageTotal, "fixed", `header, font and trees: ${commas(report.bytes - pageTotal)} bytes`);
  report.pages.forEach((bytes, index) => segment(bytes, `page page-${index % 2}`, `page ${index}: ${commas(bytes)} bytes`));
  const left = report.left;
  figures.textContent =
    `${commas(report.bytes)} of ${commas(limit)} bytes, ` +
    (left >= 0 ? `${commas(left)} left` : `${commas(-left)} over`) +
    `; ${commas(report.messages)} messages` +
    (page.font ? "" : " (no font opened: its bytes are not counted)");
  report.pages.forEach((bytes, index) => {
    const item = document.createElement("li");
    item.textContent = `${commas(bytes)} bytes`;
    pages.append(item);
  });
  for (const message of report.largest) {
    const item = document.createElement("li");
    item.textContent = `${message.name}: ${commas(message.bytes)} bytes, ${place(message.file, message.line)}`;
    if (message.file === page.script.name) {
      item.classList.add("jumps");
      item.addEventListener("click", () => jumpTo(message.line));
    }
    largest.append(item);
  }
}

// --- Opening files --------------------------------------------------------------------------

// Every change of the page is done in turn, in the order it was asked for: a file is read
// before a later click saves.
function enqueue(task) {
  page.queue = page.queue.then(task).catch((error) => {
    status(`Something went wrong in the page: ${error && error.message ? error.message : error}`);
  });
  return page.queue;
}

// At most `most` bytes of a file: one past a limit is enough for the tools' refusal.
async function read(file, most) {
  const blob = most !== undefined && file.size > most ? file.slice(0, most) : file;
  return new Uint8Array(await blob.arrayBuffer());
}

function refusalText(result) {
  const text = result.error;
  return result.file && !text.includes(result.file) ? `${text} ('${result.file}')` : text;
}

// The script's name for a message file's: the decoder's output is named as on its command line.
const decodedScriptName = "script.txt";
const decodedFontName = "font.bin";

function decodeMessage(name, bytes) {
  const result = page.workspace.decode(editionLetter(), name, bytes, decodedScriptName);
  if (result.error !== undefined) {
    page.refusedMessage = { name, bytes };
    status(`${name} is not opened: as a message file of edition ${editionLetter().toUpperCase()}, vesk-decoder refuses it: ${refusalText(result)}`);
    return false;
  }
  page.refusedMessage = null;
  page.message = { name, bytes };
  page.workspace.setOriginal(name, bytes);
  page.font = { name: decodedFontName, bytes: result.font };
  page.workspace.setFont(decodedFontName, result.font);
  $("font-name").textContent = `${decodedFontName} (from ${name})`;
  $("message-name").textContent = name;
  page.parts = result.parts;
  syncIncludes();
  const notes = openScript(decodedScriptName, result.script, true);
  if (page.parts.length) {
    notes.push(`The script is longer than one file: it includes ${page.parts.map((part) => part.name).join(", ")}, kept in the page and saved with it.`);
  }
  status(notes.join(" "));
  return true;
}

async function openMessageFile(file) {
  const bytes = await read(file, page.limits.messageFile + 1);
  decodeMessage(file.name, bytes);
  runCheck();
}

async function openFont(file) {
  const bytes = await read(file, page.limits.checked + 1);
  page.font = { name: file.name, bytes };
  page.workspace.setFont(file.name, bytes);
  $("font-name").textContent = file.name;
  status(bytes.length > page.limits.font
    ? `${file.name} is ${commas(bytes.length)} bytes, more than the ${commas(page.limits.font)} of a font that vesk-coder reads.`
    : "");
  runCheck();
}

async function openScriptFile(file) {
  const bytes = await read(file, 16 * page.limits.script);
  if (file.size > bytes.length) {
    status(`${file.name} is not opened: at ${commas(file.size)} bytes it is far more than the ${commas(page.limits.script)} of a script that vesk-coder reads.`);
    return;
  }
  status(openScript(file.name, bytes, false).join(" "));
  runCheck();
}

async function openTable(file) {
  const bytes = await read(file, page.limits.table + 1);
  const refusal = page.workspace.setTable(file.name, bytes);
  page.table = { name: file.name, bytes, refusal };
  $("table-name").textContent = file.name;
  if (refusal) {
    status(`The table ${file.name} is refused, as every tool refuses it, and nothing is saved with it: ${refusal}`);
  } else {
    status("");
    // A decoded script as it came is decoded again, in the texts of the table.
    if (page.script.decoded && !edited() && page.message) decodeMessage(page.message.name, page.message.bytes);
  }
  runCheck();
}

function lastComponent(name) {
  return name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
}

// Gives the core every file a script may include, and says which names two of them share.
function syncIncludes() {
  const workspace = page.workspace;
  workspace.clearIncludes();
  const seen = new Map();
  for (const file of [...page.includes, ...page.parts]) {
    workspace.addInclude(file.name, file.bytes);
    const key = lastComponent(file.name);
    seen.set(key, (seen.get(key) || 0) + 1);
  }
  const shared = [...seen].filter(([, count]) => count > 1).map(([name]) => `'${name}'`);
  $("include-names").textContent = page.includes.map((file) => file.name).join(", ");
  return shared;
}

async function openIncludes(files) {
  for (const file of files) {
    page.includes.push({ name: file.name, bytes: await read(file, page.limits.script + 1) });
  }
  const shared = syncIncludes();
  status(shared.length
    ? `Two of the files opened to include are named ${shared.join(", ")}: an include line cannot tell them apart, and cannot be read. Forget the included files and open one of each name.`
    : "");
  runCheck();
}

function forgetIncludes() {
  page.includes = [];
  syncIncludes();
  status("");
  runCheck();
}

function forgetTable() {
  page.table = null;
  page.workspace.clearTable();
  $("table-name").textContent = "";
  status("");
  runCheck();
}

function changeEdition() {
  if (page.refusedMessage) {
    if (!decodeMessage(page.refusedMessage.name, page.refusedMessage.bytes)) return runCheck();
  }
  runCheck();
}

// --- Saving ---------------------------------------------------------------------------------

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function saveMessageFile() {
  if (!hasScript()) {
    status("Nothing to save yet: open a message file, or a font and a script.");
    return;
  }
  if (!page.font) {
    status("vesk-coder needs a font: open a font or a message file first. No message file is saved.");
    return;
  }
  const result = page.workspace.encode(editionLetter(), page.script.name, scriptBytes());
  if (result.error !== undefined) {
    status(`vesk-coder refuses the script, and no message file is saved: ${refusalText(result)}`);
    return;
  }
  download(page.message ? page.message.name : "msg.bin", result.file);
  status("");
}

function saveScript() {
  if (!hasScript()) {
    status("Nothing to save yet: open a message file or a script, or type one.");
    return;
  }
  download(page.script.name, scriptBytes());
  // A decoded script too long for one file includes its parts: saved beside it, as
  // vesk-decoder writes them.
  for (const part of page.parts) download(part.name, part.bytes);
  page.script.saved = view.state.doc;
  showScriptName();
  status("");
}

function saveFont() {
  if (!page.font) {
    status("No font to save: open a font or a message file first.");
    return;
  }
  download(page.font.name, page.font.bytes);
  status("");
}

// --- Start ----------------------------------------------------------------------------------

function fileInput(id, open) {
  const input = $(id);
  input.addEventListener("change", () => {
    const files = [...input.files];
    input.value = "";
    if (files.length) enqueue(() => open(files));
  });
}

async function start() {
  view = new EditorView({ parent: $("editor"), state: EditorState.create({ doc: "", extensions }) });
  // A click on the editor's frame, or focus given to it (as a test's type() does), goes on to
  // the editor itself.
  $("editor").addEventListener("click", () => {
    if (!view.hasFocus) view.focus();
  });
  $("editor").addEventListener("focus", () => view.focus());
  try {
    page.core = await createVeskCore();
  } catch (error) {
    status(`The page's core could not be started in this browser: ${error && error.message ? error.message : error}`);
    return;
  }
  page.workspace = new page.core.Workspace();
  page.limits = page.core.limits();
  $("version").textContent = page.core.version();
  fileInput("message-file", (files) => openMessageFile(files[0]));
  fileInput("font-file", (files) => openFont(files[0]));
  fileInput("script-file", (files) => openScriptFile(files[0]));
  fileInput("table-file", (files) => openTable(files[0]));
  fileInput("include-files", (files) => openIncludes(files));
  $("edition").addEventListener("change", () => enqueue(changeEdition));
  $("forget-includes").addEventListener("click", () => enqueue(forgetIncludes));
  $("forget-table").addEventListener("click", () => enqueue(forgetTable));
  $("save-message-file").addEventListener("click", () => enqueue(saveMessageFile));
  $("save-script").addEventListener("click", () => enqueue(saveScript));
  $("save-font").addEventListener("click", () => enqueue(saveFont));
  window.addEventListener("beforeunload", (event) => {
    if (!view.state.doc.eq(page.script.saved)) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
  showRoom(null);
  document.body.dataset.ready = "true";
}

start();
