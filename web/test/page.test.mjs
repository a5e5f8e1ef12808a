// The web page in headless Chromium, checked against the command line: the
// same facts, the same messages, the same bytes. Run by scripts/web-test.sh,
// which builds the site and the command first.
//   SFX_SITE  the built site (default build-web/site)
//   SFX_TOOL  the sfxdisk command (default build/sfxdisk)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(root, process.env.SFX_SITE || 'build-web/site');
const tool = path.resolve(root, process.env.SFX_TOOL || 'build/sfxdisk');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sfx-web-'));
const at = (name) => path.join(work, name);
const MINUTES = 60_000;

// Runs the command in the work folder, as a user would.
function sfxdisk(...args) {
  const run = spawnSync(tool, args, { cwd: work, encoding: 'utf8' });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

function shell(command) {
  const run = spawnSync('sh', ['-c', command], { cwd: work, encoding: 'utf8' });
  assert.equal(run.status, 0, command + ': ' + run.stderr);
}

// The line the command prints for a refusal, without its "sfxdisk test: ".
function refusal(err) {
  assert.equal(err.split('\n').filter(Boolean).length, 1, err);
  return err.trim().replace(/^sfxdisk [a-z]+: /, '');
}

// `info`'s text as label and text pairs.
function infoRows(out) {
  return out.trimEnd().split('\n').map((line) => {
    const label = line.slice(0, 15).trim();
    return [label.replace(/:$/, ''), line.slice(15)];
  });
}

// Interleave 3 over the ids 42h to 4Ah: 1 4 7 2 5 8 3 6 9.
const LAYOUT = [0x42, 0x45, 0x48, 0x43, 0x46, 0x49, 0x44, 0x47, 0x4a];
const DESCRIPTION = ['Café Straße für Señor', '╔══════╗ ░▒▓ ½ ß', '╚══════╝'];

let server, browser, page, base;

function fixtures() {
  fs.writeFileSync(at('README.TXT'), 'Files on a diskette.\r\n'.repeat(200));
  fs.writeFileSync(at('DATA.BIN'), Buffer.from(Array.from({ length: 30000 }, (_, i) => (i * 7919) % 251)));
  shell('mkfs.fat -C -n SAMPLE disk.img 720 >/dev/null && mcopy -i disk.img README.TXT DATA.BIN ::/');
  fs.writeFileSync(at('pw.txt'), 'Hunter2\n');
  fs.writeFileSync(at('wrong.txt'), 'Hunter3\n');
  const packed = sfxdisk('pack', 'disk.img', '-o', 'DISK.EXE', '--interleave', '3', '--sector-base', '65',
    '--date', '1995-06-30 12:00:00', ...DESCRIPTION.flatMap((line) => ['--description', line]));
  assert.equal(packed.status, 0, packed.err);
  assert.equal(sfxdisk('pack', 'disk.img', '-o', 'LOCKED.EXE', '--password-file', 'pw.txt').status, 0);
  for (const output of ['DISK.IMD', 'DISK.HFE']) assert.equal(sfxdisk('extract', 'DISK.EXE', '-o', output).status, 0);
  fs.writeFileSync(at('DISK.TD0'), Buffer.concat([Buffer.from('TD'), Buffer.alloc(100)]));
  const exe = fs.readFileSync(at('DISK.EXE'));
  const damaged = Buffer.from(exe);
  damaged[damaged.length - 100] ^= 0x5a;  // inside the last track's record
  fs.writeFileSync(at('BAD.EXE'), damaged);
  fs.writeFileSync(at('CUT.EXE'), exe.subarray(0, exe.length - 3000));
  const header = Buffer.from(exe);
  header[exe.indexOf('QV', 0x200) + 5] ^= 0xff;  // the header's sectors per track
  fs.writeFileSync(at('HEADER.EXE'), header);
  fs.writeFileSync(at('NOTHING.EXE'), Buffer.from('MZ'));
  fs.writeFileSync(at('HUGE.EXE'), Buffer.concat([Buffer.from('MZ'), Buffer.alloc(12 * 1024 * 1024)]));
  fs.writeFileSync(at('odd.img'), Buffer.alloc(1000, 0xf6));
  shell('mkfs.fat -C big.img 2880 >/dev/null');
  assert.equal(sfxdisk('pack', 'big.img', '-o', 'BIG.EXE').status, 0);
}

// Serves the site on a port the system picks.
function serve() {
  return new Promise((resolve, reject) => {
    server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '-d', site, '0'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    server.on('error', reject);
    server.stdout.on('data', (data) => {
      const port = /port (\d+)/.exec(String(data));
      if (port) resolve(`http://127.0.0.1:${port[1]}/`);
    });
  });
}

// Opens a file with the picker and waits for the page's answer to it.
async function openInPage(name) {
  const before = await page.evaluate(() => document.body.dataset.answers || '0');
  await page.setInputFiles('#picker', at(name));
  await page.waitForFunction((n) => (document.body.dataset.answers || '0') !== n, before, { timeout: 2 * MINUTES });
}

async function downloadBy(selector) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 2 * MINUTES }), page.click(selector)]);
  const saved = at('download-' + download.suggestedFilename());
  await download.saveAs(saved);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(saved) };
}

async function shownRows() {
  return page.$$eval('#rows tr', (rows) => rows.map((r) => [r.cells[0].textContent.replace(/:$/, ''), r.cells[1].textContent]));
}

describe('the web page', { timeout: 10 * MINUTES }, () => {
  before(async () => {
    fixtures();
    base = await serve();
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sfx-chromium-'));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      acceptDownloads: true,
      bypassCSP: true,  // for the test's own probes; the page's requests are watched below
      viewport: { width: 1200, height: 900 },
    });
    page = browser.pages()[0] || (await browser.newPage());
    // Nothing but the page's own files is ever asked for.
    page.on('request', (request) => assert.ok(request.url().startsWith(base) || request.url().startsWith('blob:') ||
      request.url().startsWith('data:'), request.url()));
    const start = Date.now();
    await page.goto(base);
    await page.waitForSelector('body[data-ready="yes"]');
    console.log(`page loaded in ${Date.now() - start} ms`);
  });

  after(async () => {
    await browser?.close();
    server?.kill();
    fs.rmSync(work, { recursive: true, force: true });
  });

  test('shows what info shows, accented letters and box drawing included', async () => {
    const start = Date.now();
    await openInPage('DISK.EXE');
    console.log(`DISK.EXE opened and checked in ${Date.now() - start} ms`);
    const info = sfxdisk('info', 'DISK.EXE');
    assert.equal(info.status, 0, info.err);
    assert.deepEqual(await shownRows(), infoRows(info.out));
    const rows = await shownRows();
    assert.deepEqual(rows.find(([label]) => label === 'Date'), ['Date', 'Jun 30, 1995  12:00:00']);
    const description = rows.slice(rows.findIndex(([label]) => label === 'Description')).slice(0, 3).map(([, t]) => t);
    assert.deepEqual(description, DESCRIPTION);
    assert.match(await page.textContent('#status'), /good/);
    assert.equal(await page.isHidden('#message'), true);
    fs.mkdirSync(path.join(root, 'doc'), { recursive: true });
    await page.screenshot({ path: path.join(root, 'doc/web-page.png'), fullPage: false });
  });

  test('draws every track with the sector numbers in the order formatted', async () => {
    const tracks = await page.$$eval('#map g.track', (gs) =>
      gs.map((g) => [...g.querySelectorAll('text.id')].map((t) => Number(t.textContent))));
    assert.equal(tracks.length, 160);
    for (const ids of tracks) assert.deepEqual(ids, LAYOUT);
  });

  test('gives the image, as IMG, ImageDisk and HFE, and single files', async () => {
    const img = await downloadBy('#download-img');
    assert.equal(img.name, 'DISK.IMG', 'named as extract names it');
    assert.ok(img.bytes.equals(fs.readFileSync(at('disk.img'))));
    for (const [button, written] of [['#download-imd', 'DISK.IMD'], ['#download-hfe', 'DISK.HFE']]) {
      const file = await downloadBy(button);
      assert.equal(file.name, written, 'named as extract names it');
      assert.ok(file.bytes.equals(fs.readFileSync(at(written))), 'the file extract writes: ' + written);
    }
    for (const name of ['README.TXT', 'DATA.BIN']) {
      const file = await downloadBy(`#files button[data-path="${name}"]`);
      assert.equal(file.name, name);
      assert.ok(file.bytes.equals(fs.readFileSync(at(name))), name);
    }
  });

  test('reads the sector layout from an ImageDisk or HFE file, whatever its name says', async () => {
    fs.copyFileSync(at('DISK.HFE'), at('hfe-named.img'));
    for (const [name, kind] of [['DISK.IMD', 'ImageDisk file'], ['DISK.HFE', 'HFE file'], ['hfe-named.img', 'HFE file']]) {
      await openInPage(name);
      assert.equal(await page.textContent('#status'), kind, name);
      const rows = await shownRows();
      assert.deepEqual(rows.find(([label]) => label === 'Layout'), ['Layout', 'interleave 3, skew 0, first sector 66'], name);
      assert.equal(await page.isDisabled('#pack-interleave'), true, name);
      const img = await downloadBy('#download-img');
      assert.ok(img.bytes.equals(fs.readFileSync(at('disk.img'))), name);
    }
    await openInPage('DISK.TD0');
    assert.match(await page.textContent('#message'), /^DISK\.TD0: TeleDisk files are read by the sfxdisk command, not by this page/);
  });

  test('asks the password of a protected image', async () => {
    await openInPage('LOCKED.EXE');
    assert.equal(await page.isVisible('#password-form'), true);
    await page.fill('#password', 'hunter3');
    await page.click('#password-form button');
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.textContent('#message'), refusal(sfxdisk('test', 'LOCKED.EXE', '--password-file', 'wrong.txt').err));
    await page.fill('#password', 'hunter2');
    await page.click('#password-form button');
    await page.waitForSelector('#status.good');
    assert.equal(await page.isHidden('#password-form'), true);
  });

  test('makes a packed .EXE that the command line finds good', async () => {
    for (const [source, layout] of [['disk.img', true], ['DISK.IMD', false], ['DISK.HFE', false]]) {
      await openInPage(source);
      await page.fill('#pack-description', 'Made in the page\nCafé ╔═╗');
      await page.fill('#pack-date', '2001-02-03 04:05:06');
      if (layout) {
        await page.fill('#pack-interleave', '3');
        await page.fill('#pack-sector-base', '65');
      }
      await page.fill('#pack-password', 'Secret');
      await page.click('#pack');
      await page.waitForSelector('#packed:not([hidden]), #message:not([hidden])', { timeout: 2 * MINUTES });
      assert.equal(await page.isHidden('#message'), true, await page.textContent('#message'));
      const exe = await downloadBy('#packed-link');
      fs.writeFileSync(at('PAGE.EXE'), exe.bytes);
      fs.writeFileSync(at('secret.txt'), 'secret\n');
      const tested = sfxdisk('test', 'PAGE.EXE', '--password-file', 'secret.txt');
      assert.equal(tested.status, 0, source + ': ' + tested.err);
      const info = JSON.parse(sfxdisk('info', 'PAGE.EXE', '--json').out);
      assert.equal(info.date, '2001-02-03T04:05:06', source);
      assert.deepEqual(info.description, ['Made in the page', 'Café ╔═╗'], source);
      assert.deepEqual([info.interleave, info.skew, info.sector_base, info.protected], [3, 0, 65, true], source);
    }
  });

  test('a damaged or hostile file gives the command line\'s message', async () => {
    for (const name of ['BAD.EXE', 'CUT.EXE', 'HEADER.EXE', 'NOTHING.EXE', 'HUGE.EXE']) {
      const cli = sfxdisk('test', name);
      assert.equal(cli.status, 1, name);
      await openInPage(name);
      assert.equal(await page.textContent('#message'), refusal(cli.err), name);
    }
    // No ImageDisk or HFE file holds a 2.88M diskette.
    await openInPage('BIG.EXE');
    for (const [button, output] of [['#download-imd', 'BIG.IMD'], ['#download-hfe', 'BIG.HFE']]) {
      const cli = sfxdisk('extract', 'BIG.EXE', '-o', output);
      assert.equal(cli.status, 1, output);
      const shown = await page.textContent('#message');
      await page.click(button);
      await page.waitForFunction((last) => document.getElementById('message').textContent !== last, shown,
        { timeout: 2 * MINUTES });
      assert.equal(await page.textContent('#message'), refusal(cli.err), output);
    }
    const odd = sfxdisk('pack', 'odd.img', '-o', 'ODD.EXE');
    await openInPage('odd.img');
    await page.click('#pack');
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.textContent('#message'), refusal(odd.err));
    // The page still works afterwards.
    await openInPage('DISK.EXE');
    assert.match(await page.textContent('#status'), /good/);
  });
});
