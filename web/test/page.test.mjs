// The web page in a real Chromium, driven through its controls as a translator drives it, from
// a file:// URL: every file it saves is compared with what the command-line tools write from
// the same inputs, and every check with vesk-check's report. Ends with the speed of the check
// in the page beside the same check in a native process, printed, not asserted.
//
// Run by CTest (web/CMakeLists.txt), which sets:
//   VESK_WEB_PAGE        the built page's index.html
//   VESK_CHROMIUM        the browser (otherwise chromium on the PATH)
//   VESK_CODER_EXE, VESK_DECODER_EXE, VESK_CHECK_EXE   the tools
//   VESK_INPUTS_EXE      the benchmarks' input generator (bench/make_inputs.cpp)
//   VESK_CHECK_TIME_EXE  the native check, timed (web/check_time.cpp)
//   VESK_SOURCE_DIR      the sources, for examples/ and tests/data/
// and, when VESK_WEB_SCREENSHOT names a PNG file, the test leaves a screenshot of the page there.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
}

const pageUrl = pathToFileURL(required("VESK_WEB_PAGE")).href;
const tools = {
  coder: required("VESK_CODER_EXE"),
  decoder: required("VESK_DECODER_EXE"),
  check: required("VESK_CHECK_EXE"),
};
const sourceDir = required("VESK_SOURCE_DIR");
const examples = path.join(sourceDir, "examples");

function findChromium() {
  if (process.env.VESK_CHROMIUM) return process.env.VESK_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on the PATH: set VESK_CHROMIUM");
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-web-test-"));
const downloadDir = path.join(work, "downloads");
const inputs = path.join(work, "inputs");
fs.mkdirSync(downloadDir);
fs.mkdirSync(path.join(inputs, "compare"), { recursive: true });

// A file of the test's own, in a folder of its own: `folder/name`.
function put(folder, name, bytes) {
  const file = path.join(work, folder, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}

// --- The tools -------------------------------------------------------------------------------

function run(tool, args, cwd) {
  const result = spawnSync(tools[tool], args, { cwd, encoding: "buffer" });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout.toString("utf8") };
}

// The last line that a tool printed: the coder's and decoder's diagnostic after a refusal.
const lastLine = (text) => text.trimEnd().split("\n").pop();

// vesk-coder on files of one folder, named as the page names them: { bytes } or { refusal }.
function coder(folder, font, script, edition, table) {
  const out = path.join(work, "coder-out.bin");
  fs.rmSync(out, { force: true });
  const args = table ? ["--table", table, font, script, out, edition] : [font, script, out, edition];
  const result = run("coder", args, folder);
  return result.status === 0 ? { bytes: fs.readFileSync(out) } : { refusal: lastLine(result.stdout) };
}

// vesk-decoder: { font, script } or { refusal }.
function decoder(file, edition, table) {
  const folder = fs.mkdtempSync(path.join(work, "decoded-"));
  const args = [...(table ? ["--table", table] : []), file, "font.bin", "script.txt", edition];
  const result = run("decoder", args, folder);
  if (result.status !== 0) return { refusal: lastLine(result.stdout) };
  return {
    font: fs.readFileSync(path.join(folder, "font.bin")),
    script: fs.readFileSync(path.join(folder, "script.txt")),
    // A script too long for one file: its parts, script-1.txt and on, in their order.
    parts: fs.readdirSync(folder).filter((name) => /^script-\d+\.txt$/.test(name))
      .sort((a, b) => parseInt(a.slice(7), 10) - parseInt(b.slice(7), 10))
      .map((name) => ({ name, bytes: fs.readFileSync(path.join(folder, name)) })),
  };
}

// vesk-check --json in `folder`.
function check(folder, font, script, edition, { table, against } = {}) {
  const args = ["--json", "--top", "10"];
  if (table) args.push("--table", table);
  if (against) args.push("--against", against);
  const result = run("check", [...args, font, script, edition], folder);
  return JSON.parse(result.stdout);
}

// A report's findings as the page lists them.
const findingsOf = (report) =>
  report.findings.map((finding) => ({
    severity: finding.severity,
    code: finding.code,
    file: finding.file ?? "",
    line: String(finding.line ?? 0),
    column: finding.column == null ? undefined : String(finding.column),
    message: `${finding.message} [${finding.code}]`,
  }));

// --- The browser -----------------------------------------------------------------------------

let browser;
let session;
const downloads = [];
const pageErrors = [];

before(async () => {
  const generated = spawnSync(required("VESK_INPUTS_EXE"), [inputs]);
  assert.equal(generated.status, 0, String(generated.stderr));
  assert.equal(spawnSync(required("VESK_INPUTS_EXE"), ["--compare", path.join(inputs, "compare")]).status, 0);
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,800",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    userDataDir: path.join(work, "profile"),
    defaultViewport: { width: 1280, height: 800 },
  });
  session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: downloadDir, eventsEnabled: true });
  session.on("Browser.downloadWillBegin", (event) => downloads.push({ guid: event.guid, name: event.suggestedFilename, state: "started" }));
  session.on("Browser.downloadProgress", (event) => {
    const download = downloads.find((d) => d.guid === event.guid);
    if (download && event.state !== "inProgress") download.state = event.state;
  });
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function until(what, condition, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page, opened fresh, and what the test does with it.
async function openPage() {
  const page = await browser.newPage();
  page.on("pageerror", (error) => pageErrors.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") pageErrors.push(`console error: ${message.text()}`);
  });
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready]");
  const room = () => page.$eval("#room", (element) => ({ ...element.dataset }));
  const checked = async () => Number((await room()).checked);
  const it = {
    page,
    room,
    status: () => page.$eval("#status", (element) => element.textContent),
    findings: () => page.$$eval("#findings li", (items) => items.map((item) => ({ ...item.dataset, text: item.textContent }))),
    // Runs `action` and waits for the checks it starts to end: for a check after it, and then
    // for none in the next 300 ms.
    async checkedAfter(action) {
      const count = await checked();
      await action();
      await until("a check", async () => (await checked()) > count);
      let last = await checked();
      for (;;) {
        await sleep(300);
        const now = await checked();
        if (now === last) return;
        last = now;
      }
    },
    async upload(id, ...files) {
      await it.checkedAfter(async () => (await page.$(`#${id}`)).uploadFile(...files));
    },
    // An upload that the page refuses: no check follows, and #status says why.
    async uploadRefused(id, file, words) {
      const input = await page.$(`#${id}`);
      await input.uploadFile(file);
      await until(`#status to say '${words}'`, async () => (await it.status()).includes(words));
    },
    async edition(letter) {
      await it.checkedAfter(() => page.select("#edition", letter));
    },
    // Goes to the end of the script with Ctrl+End, as a translator does, and there `writes`.
    async atEnd(writes) {
      await it.checkedAfter(async () => {
        await page.click("#editor");
        await page.keyboard.down("Control");
        await page.keyboard.press("End");
        await page.keyboard.up("Control");
        await writes();
      });
    },
    // Types at the end of the script, a key at a time.
    async typeAtEnd(text) {
      await it.atEnd(() => page.keyboard.type(text));
    },
    // Pastes at the end of the script.
    async pasteAtEnd(text) {
      await it.atEnd(() => page.keyboard.sendCharacter(text));
    },
    // The file that a button saves: its name and bytes.
    async save(id) {
      return (await it.saveMany(id, 1))[0];
    },
    // A button that saves `count` files, in the order it saves them.
    async saveMany(id, count) {
      const first = downloads.length;
      await page.click(`#${id}`);
      await until(`${id} to save ${count} files`, () => downloads.length >= first + count &&
        downloads.slice(first, first + count).every((download) => download.state === "completed"));
      await sleep(300);
      assert.equal(downloads.length, first + count, `${id} saved ${count} files`);
      return downloads.slice(first).map((download) => ({ name: download.name, bytes: fs.readFileSync(path.join(downloadDir, download.guid)) }));
    },
    // A button that saves nothing, and #status that says why.
    async saveRefused(id, words) {
      const count = downloads.length;
      await page.click(`#${id}`);
      await until(`#status to say '${words}'`, async () => (await it.status()).includes(words));
      await sleep(300);
      assert.equal(downloads.length, count, `${id} saved nothing`);
    },
    async close() {
      await page.close();
    },
  };
  return it;
}

function assertNoPageErrors() {
  assert.deepEqual(pageErrors, []);
}

// The page's findings against vesk-check's, in order.
function assertFindings(listed, report) {
  const mine = listed.map(({ severity, code, file, line, column, text }) => ({ severity, code, file, line, column, text }));
  const theirs = findingsOf(report).map(({ message, ...rest }) => rest);
  assert.deepEqual(mine.map(({ text, ...rest }) => rest), theirs);
  findingsOf(report).forEach((finding, i) => assert.ok(mine[i].text.includes(finding.message), `${mine[i].text} holds '${finding.message}'`));
}

function assertRoom(room, report) {
  assert.equal(room.limit, "65536");
  assert.equal(room.bytes, report.bytes == null ? "" : String(report.bytes));
  assert.equal(room.left, report.left == null ? "" : String(report.left));
}

const read = (...parts) => fs.readFileSync(path.join(...parts));

// --- The loop --------------------------------------------------------------------------------

describe("the web page", { concurrency: false }, () => {
  test("the example with its include: checked and saved as the tools check and write it, in every edition", async () => {
    const it = await openPage();
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.upload("include-files", path.join(examples, "names.txt"));
    await it.upload("script-file", path.join(examples, "script.txt"));
    assert.equal(await it.status(), "");
    for (const edition of ["e", "j", "x"]) {
      if (edition !== "e") await it.edition(edition);
      const report = check(examples, "font.bin", "script.txt", edition);
      assertFindings(await it.findings(), report);
      assertRoom(await it.room(), report);
      const saved = await it.save("save-message-file");
      assert.equal(saved.name, "msg.bin");
      assert.deepEqual(saved.bytes, coder(examples, "font.bin", "script.txt", edition).bytes);
      assert.deepEqual(saved.bytes, read(sourceDir, "tests", "data", `example-${edition}.bin`));
    }
    const script = await it.save("save-script");
    assert.equal(script.name, "script.txt");
    assert.deepEqual(script.bytes, read(examples, "script.txt"));
    const font = await it.save("save-font");
    assert.equal(font.name, "font.bin");
    assert.deepEqual(font.bytes, read(examples, "font.bin"));
    await it.close();
    assertNoPageErrors();
  });

  test("a message file is decoded as vesk-decoder decodes it, and checked against itself", async () => {
    for (const edition of ["e", "j", "x"]) {
      const it = await openPage();
      if (edition !== "e") await it.edition(edition);
      const file = path.join(sourceDir, "tests", "data", `example-${edition}.bin`);
      await it.upload("message-file", file);
      const decoded = decoder(file, edition);
      const script = await it.save("save-script");
      assert.equal(script.name, "script.txt");
      assert.deepEqual(script.bytes, decoded.script);
      const font = await it.save("save-font");
      assert.deepEqual(font.bytes, decoded.font);
      const message = await it.save("save-message-file");
      assert.equal(message.name, `example-${edition}.bin`);
      assert.deepEqual(message.bytes, read(file));
      const folder = path.dirname(put(`decoded-${edition}`, "script.txt", decoded.script));
      put(`decoded-${edition}`, "font.bin", decoded.font);
      put(`decoded-${edition}`, `example-${edition}.bin`, read(file));
      const report = check(folder, "font.bin", "script.txt", edition, { against: `example-${edition}.bin` });
      assert.equal(report.against.differences, 0);
      assertFindings(await it.findings(), report);
      assertRoom(await it.room(), report);
      await it.close();
    }
    assertNoPageErrors();
  });

  test("the table both ways: a script read with it, a message file decoded through it", async () => {
    const encoded = coder(examples, "font.bin", "table-script.txt", "e", "table.tbl").bytes;
    assert.ok(encoded);
    // Font, table and script: the message file vesk-coder --table writes.
    let it = await openPage();
    await it.upload("table-file", path.join(examples, "table.tbl"));
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.upload("script-file", path.join(examples, "table-script.txt"));
    assertFindings(await it.findings(), check(examples, "font.bin", "table-script.txt", "e", { table: "table.tbl" }));
    assertRoom(await it.room(), check(examples, "font.bin", "table-script.txt", "e", { table: "table.tbl" }));
    assert.deepEqual((await it.save("save-message-file")).bytes, encoded);
    await it.close();

    // The table, then that message file: the script vesk-decoder --table writes.
    const file = put("table", "msg.bin", encoded);
    const decoded = decoder(file, "e", path.join(examples, "table.tbl"));
    it = await openPage();
    await it.upload("table-file", path.join(examples, "table.tbl"));
    await it.upload("message-file", file);
    const script = await it.save("save-script");
    assert.deepEqual(script.bytes, decoded.script);
    assert.deepEqual((await it.save("save-message-file")).bytes, encoded);
    assert.deepEqual(await it.findings(), []);
    await it.close();

    // The message file first: opening the table decodes it again, through the table.
    it = await openPage();
    await it.upload("message-file", file);
    assert.deepEqual((await it.save("save-script")).bytes, decoder(file, "e").script);
    await it.upload("table-file", path.join(examples, "table.tbl"));
    assert.deepEqual((await it.save("save-script")).bytes, decoded.script);
    await it.close();
    assertNoPageErrors();
  });

  test("a script too long for one file is saved with its parts, as vesk-decoder writes them", async () => {
    // 1,500 messages of 40 'A' and 40 'B', and a table that writes each 'A' as 20 letters:
    // a script of about 1.3 MB, a main script and two parts.
    const folder = path.join(work, "parts");
    put("parts", "long.txt", Array.from({ length: 1500 }, (_, i) => `[${i}][${"AB".repeat(40)}]\r\n`).join(""));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    const encoded = coder(folder, "font.bin", "long.txt", "e").bytes;
    assert.ok(encoded);
    const file = put("parts", "msg.bin", encoded);
    const table = put("parts", "long.tbl", `0041=${"x".repeat(20)}\r\n0042=B\r\n`);
    const decoded = decoder(file, "e", table);
    assert.ok(decoded.parts.length >= 1, "the decoder wrote parts");
    const it = await openPage();
    await it.upload("table-file", table);
    await it.upload("message-file", file);
    const saved = await it.saveMany("save-script", 1 + decoded.parts.length);
    assert.deepEqual(saved.map((one) => one.name), ["script.txt", ...decoded.parts.map((part) => part.name)]);
    assert.deepEqual(saved[0].bytes, decoded.script);
    decoded.parts.forEach((part, i) => assert.deepEqual(saved[i + 1].bytes, part.bytes, part.name));
    // And the page codes them back to the same message file.
    assert.deepEqual((await it.save("save-message-file")).bytes, encoded);
    await it.close();
    assertNoPageErrors();
  });

  test("a table with bad lines is refused in the tools' words, and no message file is saved", async () => {
    const table = put("bad-table", "bad.tbl", "0041=A\r\nzz\r\n");
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(work, "bad-table", "font.bin"));
    fs.copyFileSync(path.join(examples, "table-script.txt"), path.join(work, "bad-table", "table-script.txt"));
    const folder = path.dirname(table);
    const refusal = coder(folder, "font.bin", "table-script.txt", "e", "bad.tbl").refusal;
    assert.equal(refusal, "bad.tbl:2: the entry has no '=' between its codes and its text");
    const it = await openPage();
    await it.upload("font-file", path.join(folder, "font.bin"));
    await it.upload("script-file", path.join(folder, "table-script.txt"));
    await it.checkedAfter(async () => (await it.page.$("#table-file")).uploadFile(table));
    assert.ok((await it.status()).includes(refusal), await it.status());
    assertFindings(await it.findings(), check(folder, "font.bin", "table-script.txt", "e", { table: "bad.tbl" }));
    await it.saveRefused("save-message-file", refusal);
    // Forgotten, the table no longer stops the script, which is then read without one.
    await it.checkedAfter(() => it.page.click("#forget-table"));
    assertFindings(await it.findings(), check(folder, "font.bin", "table-script.txt", "e"));
    await it.close();
    assertNoPageErrors();
  });

  test("a trap typed into the editor is found at its line, marked there, and saved as the tools take it", async () => {
    const it = await openPage();
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.upload("include-files", path.join(examples, "names.txt"));
    await it.upload("script-file", path.join(examples, "script.txt"));
    const lines = read(examples, "script.txt").toString("latin1").split("\r\n").length;
    await it.typeAtEnd("[00C][Wait here.{0}Then go.]\n");
    const findings = await it.findings();
    assert.equal(findings.length, 1);
    assert.equal(findings[0].code, "zero-in-message");
    assert.equal(findings[0].severity, "warning");
    assert.equal(findings[0].file, "script.txt");
    assert.equal(findings[0].line, String(lines));
    assert.equal(await it.page.$$eval(".cm-lint-marker-warning", (markers) => markers.length), 1);
    if (process.env.VESK_WEB_SCREENSHOT) await it.page.screenshot({ path: process.env.VESK_WEB_SCREENSHOT });
    // Saved: the script as typed, every line ended by CR LF, and what the tools make of it.
    const script = await it.save("save-script");
    assert.deepEqual(script.bytes, Buffer.concat([read(examples, "script.txt"), Buffer.from("[00C][Wait here.{0}Then go.]\r\n")]));
    const folder = path.dirname(put("trap", "script.txt", script.bytes));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    fs.copyFileSync(path.join(examples, "names.txt"), path.join(folder, "names.txt"));
    const report = check(folder, "font.bin", "script.txt", "e");
    assertFindings(findings, report);
    assertRoom(await it.room(), report);
    assert.deepEqual((await it.save("save-message-file")).bytes, coder(folder, "font.bin", "script.txt", "e").bytes);
    // A click on the finding takes the editor to its line.
    await it.page.click("#editor");
    await it.page.keyboard.down("Control");
    await it.page.keyboard.press("Home");
    await it.page.keyboard.up("Control");
    await it.page.click("#findings li");
    await until("the editor at the finding's line", async () =>
      (await it.page.$eval(".cm-activeLine", (line) => line.textContent)).startsWith("[00C]"));
    // A trailing blank after the "]": the next entries run on into this one.
    await it.page.click("#editor");
    await it.page.keyboard.down("Control");
    await it.page.keyboard.press("Home");
    await it.page.keyboard.up("Control");
    for (let i = 0; i < 11; ++i) await it.page.keyboard.press("ArrowDown");
    await it.checkedAfter(async () => {
      await it.page.keyboard.press("End");
      await it.page.keyboard.type(" ");
    });
    const runOn = await it.save("save-script");
    const runOnFolder = path.dirname(put("trap", "script.txt", runOn.bytes));
    const runOnReport = check(runOnFolder, "font.bin", "script.txt", "e");
    assert.ok(runOnReport.findings.some((finding) => finding.code === "run-on-entry"));
    assertFindings(await it.findings(), runOnReport);
    await it.close();
    assertNoPageErrors();
  });

  test("an error that the coder refuses gives no message file, and the coder's own words", async () => {
    const it = await openPage();
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.upload("include-files", path.join(examples, "names.txt"));
    await it.upload("script-file", path.join(examples, "script.txt"));
    await it.pasteAtEnd(`[00C][${"a".repeat(300)}]\r\n`);
    const script = await it.save("save-script");
    const folder = path.dirname(put("error", "script.txt", script.bytes));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    fs.copyFileSync(path.join(examples, "names.txt"), path.join(folder, "names.txt"));
    const refusal = coder(folder, "font.bin", "script.txt", "e").refusal;
    assert.match(refusal, /^Message 0x00C has a paragraph with \d+ symbols$/);
    const report = check(folder, "font.bin", "script.txt", "e");
    assertFindings(await it.findings(), report);
    assert.equal((await it.findings())[0].severity, "error");
    await it.saveRefused("save-message-file", refusal);
    // Taken out again, the script saves.
    await it.checkedAfter(async () => {
      await it.page.click("#editor");
      await it.page.keyboard.down("Control");
      await it.page.keyboard.press("z");
      await it.page.keyboard.up("Control");
    });
    assert.deepEqual(await it.findings(), []);
    assert.deepEqual((await it.save("save-message-file")).bytes, read(sourceDir, "tests", "data", "example-e.bin"));
    await it.close();
    assertNoPageErrors();
  });

  test("a script past the 64 KiB of the file: the room left is negative, and nothing is saved", async () => {
    const text = read(inputs, "text.txt");
    const folder = path.dirname(put("over", "over.txt", Buffer.concat([text, text.subarray(0, text.indexOf("\r\n[", 20000) + 2)])));
    fs.copyFileSync(path.join(inputs, "font.bin"), path.join(folder, "font.bin"));
    const report = check(folder, "font.bin", "over.txt", "e");
    assert.ok(report.left < 0, `left ${report.left}`);
    const it = await openPage();
    await it.upload("font-file", path.join(folder, "font.bin"));
    await it.upload("script-file", path.join(folder, "over.txt"));
    assertRoom(await it.room(), report);
    assertFindings(await it.findings(), report);
    await it.saveRefused("save-message-file", coder(folder, "font.bin", "over.txt", "e").refusal);
    await it.close();
    assertNoPageErrors();
  });

  test("junk and files over the limits: a message in the page, nothing saved, the page still usable", async () => {
    let seed = 12345;
    const junk = Buffer.alloc(1000, 0).map(() => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
    const junkFile = put("junk", "junk.bin", junk);
    const bigFile = put("junk", "big.bin", Buffer.concat([read(sourceDir, "tests", "data", "example-e.bin"), Buffer.alloc(70000)]));
    const it = await openPage();
    for (const file of [junkFile, bigFile]) {
      const refusal = decoder(file, "e").refusal;
      assert.ok(refusal);
      await it.uploadRefused("message-file", file, refusal);
    }
    assert.ok((await it.status()).includes("File is greater than 64KB"));
    await it.saveRefused("save-message-file", "Nothing to save");
    await it.saveRefused("save-script", "Nothing to save");
    await it.saveRefused("save-font", "No font");
    // The junk as a table: refused with its line.
    await it.uploadRefused("table-file", junkFile, "is refused");
    await it.page.click("#forget-table");
    // The page goes on: the example's message file opens as ever.
    await it.upload("message-file", path.join(sourceDir, "tests", "data", "example-e.bin"));
    assert.equal(await it.status(), "");
    assert.deepEqual((await it.save("save-message-file")).bytes, read(sourceDir, "tests", "data", "example-e.bin"));
    // A message file of another edition: refused in this one, opened once the edition is right.
    const xFile = path.join(sourceDir, "tests", "data", "example-x.bin");
    const refusal = decoder(xFile, "e").refusal;
    if (refusal) {
      await it.uploadRefused("message-file", xFile, refusal);
      await it.edition("x");
      assert.equal(await it.status(), "");
      assert.deepEqual((await it.save("save-script")).bytes, decoder(xFile, "x").script);
    }
    await it.close();
    assertNoPageErrors();
  });

  test("includes are found by the last part of their names; two of one name and a missing one are errors at the line", async () => {
    const script = "[000][Start.]\r\n#chapter1/harbour.txt\r\n[002][End.]\r\n";
    const folder = path.dirname(put("includes", "main.txt", script));
    put("includes", "chapter1/harbour.txt", "[001][The harbour.]\r\n");
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    const other = put("includes-a", "harbour.txt", "[001][The harbour.]\r\n");
    const another = put("includes-b", "harbour.txt", "[001][Another harbour.]\r\n");

    let it = await openPage();
    await it.upload("font-file", path.join(folder, "font.bin"));
    await it.upload("script-file", path.join(folder, "main.txt"));
    // Missing: vesk-check's error at the include line, naming the file.
    const alone = path.dirname(put("includes-missing", "main.txt", script));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(alone, "font.bin"));
    assertFindings(await it.findings(), check(alone, "font.bin", "main.txt", "e"));
    const [finding] = await it.findings();
    assert.equal(finding.line, "2");
    assert.equal(finding.severity, "error");
    assert.ok(finding.text.includes("'chapter1/harbour.txt'"), finding.text);
    await it.saveRefused("save-message-file", "File open error");
    // Found by its last part, from any folder.
    await it.upload("include-files", other);
    assert.deepEqual(await it.findings(), []);
    assert.deepEqual((await it.save("save-message-file")).bytes, coder(folder, "font.bin", "main.txt", "e").bytes);
    // A second file of that name: which one is meant cannot be told.
    await it.upload("include-files", another);
    assert.ok((await it.status()).includes("'harbour.txt'"));
    const [twice] = await it.findings();
    assert.equal(twice.line, "2");
    assert.equal(twice.severity, "error");
    assert.ok(twice.text.includes("'chapter1/harbour.txt'"), twice.text);
    await it.saveRefused("save-message-file", "File open error");
    await it.close();

    // Two of one name opened at once.
    it = await openPage();
    await it.upload("font-file", path.join(folder, "font.bin"));
    await it.upload("include-files", other, another);
    assert.ok((await it.status()).includes("'harbour.txt'"));
    await it.upload("script-file", path.join(folder, "main.txt"));
    assert.equal((await it.findings())[0].line, "2");
    await it.close();
    assertNoPageErrors();
  });

  test("a script that is not UTF-8 keeps every byte, and an edited one is saved with CR LF", async () => {
    const latin1 = Buffer.from("[000][Caf\xe9 cr\xe8me, \xa3 3 \x80]\r\n", "latin1");
    const folder = path.dirname(put("bytes", "latin1.txt", latin1));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    let it = await openPage();
    await it.upload("font-file", path.join(folder, "font.bin"));
    await it.upload("script-file", path.join(folder, "latin1.txt"));
    assert.ok((await it.status()).includes("not UTF-8"));
    assert.deepEqual((await it.save("save-message-file")).bytes, coder(folder, "font.bin", "latin1.txt", "e").bytes);
    await it.typeAtEnd("[001][Fin \xe9]\n");
    const edited = await it.save("save-script");
    assert.deepEqual(edited.bytes, Buffer.concat([latin1, Buffer.from("[001][Fin \xe9]\r\n", "latin1")]));
    put("bytes", "latin1.txt", edited.bytes);
    assert.deepEqual((await it.save("save-message-file")).bytes, coder(folder, "font.bin", "latin1.txt", "e").bytes);
    await it.close();

    // LF alone: checked from its own bytes as the tools read it, and CR LF once edited.
    const lf = "[000][One.]\n[001][Two.]\n";
    put("bytes", "lf.txt", lf);
    it = await openPage();
    await it.upload("script-file", path.join(folder, "lf.txt"));
    assert.ok((await it.status()).includes("CR LF"), await it.status());
    // Said for as long as that script is open.
    await it.upload("font-file", path.join(folder, "font.bin"));
    assert.ok((await it.status()).includes("CR LF"), await it.status());
    assertFindings(await it.findings(), check(folder, "font.bin", "lf.txt", "e"));
    const unedited = coder(folder, "font.bin", "lf.txt", "e");
    if (unedited.refusal) await it.saveRefused("save-message-file", unedited.refusal);
    else assert.deepEqual((await it.save("save-message-file")).bytes, unedited.bytes);
    assert.deepEqual((await it.save("save-script")).bytes, Buffer.from(lf));
    await it.typeAtEnd("[002][Three.]\n");
    assert.deepEqual((await it.save("save-script")).bytes, Buffer.from("[000][One.]\r\n[001][Two.]\r\n[002][Three.]\r\n"));
    await it.close();
    assertNoPageErrors();
  });

  test("a script typed into the empty editor is a new script.txt, in UTF-8 with CR LF", async () => {
    const it = await openPage();
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.checkedAfter(() => it.page.type("#editor", "[000][Hello, café.]\n[001][Bye.]\n"));
    const script = await it.save("save-script");
    assert.equal(script.name, "script.txt");
    assert.deepEqual(script.bytes, Buffer.from("[000][Hello, café.]\r\n[001][Bye.]\r\n"));
    const folder = path.dirname(put("typed", "script.txt", script.bytes));
    fs.copyFileSync(path.join(examples, "font.bin"), path.join(folder, "font.bin"));
    const report = check(folder, "font.bin", "script.txt", "e");
    assert.deepEqual(report.findings.map((finding) => finding.code), ["utf8-bytes"]);
    assertFindings(await it.findings(), report);
    assertRoom(await it.room(), report);
    assert.deepEqual((await it.save("save-message-file")).bytes, coder(folder, "font.bin", "script.txt", "e").bytes);
    await it.close();
    assertNoPageErrors();
  });

  test("leaving the page with unsaved edits asks first", async () => {
    const it = await openPage();
    await it.upload("font-file", path.join(examples, "font.bin"));
    await it.upload("script-file", path.join(examples, "script.txt"));
    await it.typeAtEnd("[00C][New.]\n");
    const dialog = new Promise((resolve) => it.page.once("dialog", resolve));
    await it.page.close({ runBeforeUnload: true });
    const asked = await dialog;
    assert.equal(asked.type(), "beforeunload");
    await asked.dismiss();
    assert.equal(it.page.isClosed(), false);
    // Saved, it leaves without a question.
    await it.save("save-script");
    let questions = 0;
    it.page.on("dialog", (question) => { questions++; question.accept(); });
    await it.page.close({ runBeforeUnload: true });
    await until("the page to close", () => it.page.isClosed());
    assert.equal(questions, 0);
    assertNoPageErrors();
  });

  test("generated scripts: every file saved as the tools write it, every report as vesk-check's", async () => {
    const compare = path.join(inputs, "compare");
    const scripts = [
      ["text.txt", ["e", "j", "x"]],
      ["text-short.txt", ["e"]],
      ["alphabet8.raw", ["e", "x"]],
      ["fibonacci22.raw", ["e"]],
      ["control-symbols.raw", ["j"]],
      ["full-pages.raw", ["e"]],
      ["long-message.raw", ["e"]],
      ["long-paragraph.raw", ["e"]],
      ["unterminated.raw", ["e"]],
      ["odd-length.raw", ["e"]],
      ["too-many-pages.raw", ["e"]],
    ];
    const it = await openPage();
    await it.upload("font-file", path.join(compare, "font.bin"));
    let edition = "e";
    for (const [name, editions] of scripts) {
      await it.upload("script-file", path.join(compare, name));
      for (const wanted of editions) {
        if (wanted !== edition) {
          await it.edition(wanted);
          edition = wanted;
        }
        const report = check(compare, "font.bin", name, edition);
        assertFindings(await it.findings(), report);
        assertRoom(await it.room(), report);
        const coded = coder(compare, "font.bin", name, edition);
        if (coded.refusal) {
          await it.saveRefused("save-message-file", coded.refusal);
          continue;
        }
        const saved = await it.save("save-message-file");
        assert.deepEqual(saved.bytes, coded.bytes, `${name} in edition ${edition}`);
        // And back: the message file decoded as vesk-decoder decodes it.
        const file = put("generated", `${path.basename(name, path.extname(name))}-${edition}.bin`, saved.bytes);
        const decoded = decoder(file, edition);
        const back = await openPage();
        if (edition !== "e") await back.edition(edition);
        await back.upload("message-file", file);
        assert.deepEqual((await back.save("save-script")).bytes, decoded.script, `${name} decoded in edition ${edition}`);
        assert.deepEqual((await back.save("save-font")).bytes, decoded.font);
        await back.close();
      }
    }
    await it.close();
    assertNoPageErrors();
  });

  test("speed: the check in the page against the same check in a native process (printed)", async () => {
    const it = await openPage();
    const lines = [];
    const measure = async (folder, font, name, editions) => {
      await it.upload("font-file", path.join(folder, font));
      await it.upload("script-file", path.join(folder, name));
      for (const edition of editions) {
        if ((await it.page.$eval("#edition", (select) => select.value)) !== edition) await it.edition(edition);
        // Each key runs the check again: a space typed, then taken back. The time from the key
        // to the report shown is the page's wait after the last key and the check.
        await it.page.click("#editor");
        await it.page.keyboard.down("Control");
        await it.page.keyboard.press("End");
        await it.page.keyboard.up("Control");
        const times = [];
        const waits = [];
        for (let round = 0; round < 20; ++round) {
          const count = Number((await it.room()).checked);
          const start = performance.now();
          await it.page.keyboard.press(round % 2 ? "Backspace" : "Space");
          await it.page.waitForFunction((n) => Number(document.getElementById("room").dataset.checked) > n, { polling: "mutation" }, count);
          waits.push(performance.now() - start);
          times.push(Number((await it.room()).checkMs));
        }
        const mean = times.reduce((sum, ms) => sum + ms, 0) / times.length;
        times.sort((a, b) => a - b);
        waits.sort((a, b) => a - b);
        const native = spawnSync(required("VESK_CHECK_TIME_EXE"), ["50", font, name, edition], { cwd: folder, encoding: "utf8" });
        const [nativeMedian] = native.stdout.trim().split(" ").map(Number);
        const bytes = (await it.room()).bytes;
        lines.push(`${name} (${commas(fs.statSync(path.join(folder, name)).size)} bytes, ${commas(Number(bytes))} coded), edition ${edition.toUpperCase()}: ` +
          `${times[Math.floor(times.length / 2)].toFixed(2)} ms in the page (median of ${times.length}; mean ${mean.toFixed(2)}), ` +
          `${nativeMedian.toFixed(2)} ms native (median of 50); key to report ${waits[Math.floor(waits.length / 2)].toFixed(0)} ms (median), ${waits[waits.length - 1].toFixed(0)} ms (slowest)`);
      }
    };
    await measure(inputs, "font.bin", "text.txt", ["e", "j", "x"]);
    await measure(path.join(inputs, "compare"), "font.bin", "text-short.txt", ["e"]);
    const version = await browser.version();
    console.log(`# the check, in ${version} and natively:\n${lines.map((line) => `#   ${line}`).join("\n")}`);
    await it.close();
    assertNoPageErrors();
  });
});

function commas(value) {
  return new Intl.NumberFormat("en-US").format(value);
}
