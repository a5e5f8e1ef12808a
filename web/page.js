// The page's side: takes files from the user, asks the worker (worker.js)
// to do everything with them, and shows the answers. Nothing is sent
// anywhere; downloads are made from bytes in memory.
'use strict';

const $ = (id) => document.getElementById(id);

// One request at a time goes to the worker; a worker whose module stopped is
// replaced by a new one.
let worker = null;
let nextId = 1;
const waiting = new Map();

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => {
    const { id, reply, broken } = event.data;
    const done = waiting.get(id);
    waiting.delete(id);
    if (broken) startWorker();
    if (done) done(reply);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const done of waiting.values()) done({ error: 'the page\u2019s decoder failed to start: ' + event.message });
    waiting.clear();
    startWorker();
  };
}

function ask(op, args, transfer = []) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    worker.postMessage({ id, op, args }, transfer);
  });
}

// Shows the one line of a refusal, or hides it.
function showMessage(line) {
  $('message').textContent = line || '';
  $('message').hidden = !line;
}

async function busy(work) {
  $('busy').hidden = false;
  try {
    return await work();
  } finally {
    $('busy').hidden = true;
  }
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

let openFileTime = 0;  // seconds since 1970, for packing without a date

function hideAll() {
  for (const id of ['password-form', 'facts', 'map-section', 'files-section', 'pack-form', 'packed']) $(id).hidden = true;
}

function showRows(rows) {
  const table = $('rows');
  table.replaceChildren();
  for (const [label, text] of rows) {
    const row = table.insertRow();
    const head = document.createElement('th');
    head.textContent = label ? label + ':' : '';
    row.appendChild(head);
    row.insertCell().textContent = text;
  }
}

function showFiles(listing) {
  const body = $('files').tBodies[0];
  body.replaceChildren();
  $('files-section').hidden = !listing;
  if (!listing) return;
  if (listing.problem !== undefined) {
    $('volume').textContent = 'No files to list: ' + listing.problem;
    return;
  }
  const label = listing.volume_label ? ', volume ' + listing.volume_label : '';
  $('volume').textContent = listing.file_system + label + ', ' + listing.free_bytes.toLocaleString('en') + ' bytes free';
  for (const file of listing.files) {
    const row = body.insertRow();
    if (file.problem) row.className = 'problem';
    const name = row.insertCell();
    name.textContent = '\u2003'.repeat(file.depth) + file.name + (file.folder ? '/' : '');
    if (file.problem) name.title = file.problem;
    const size = row.insertCell();
    size.className = 'size';
    size.textContent = file.folder ? '' : file.size.toLocaleString('en');
    row.insertCell().textContent = file.date;
    const action = row.insertCell();
    if (!file.folder && !file.problem) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Download';
      button.dataset.path = file.path;
      button.addEventListener('click', async () => {
        const reply = await busy(() => ask('file', { index: file.index }));
        if (reply.error !== undefined) return showMessage(reply.error);
        download(reply.name, reply.bytes);
      });
      action.appendChild(button);
    }
  }
}

let answers = 0;  // counted on the body, for whoever waits for the next

function show(summary) {
  document.body.dataset.answers = String(++answers);
  hideAll();
  if (summary.error !== undefined) {
    showMessage(summary.error);
    return;
  }
  showMessage(summary.status && !summary.status.good ? summary.status.line : '');
  $('facts').hidden = false;
  showRows(summary.rows || []);
  const status = $('status');
  status.textContent = summary.kind + (summary.status ? ': ' + (summary.status.good ? 'good' : 'damaged') : '');
  status.className = summary.status ? (summary.status.good ? 'good' : 'bad') : '';
  $('password-form').hidden = !summary.needs_password;
  if (summary.needs_password) $('password').focus();
  const downloads = summary.downloads || {};
  const problems = summary.download_problems || {};
  for (const format of ['img', 'imd', 'hfe']) {
    $('download-' + format).hidden = !downloads[format];
    $('download-' + format).title = problems[format] || '';
  }
  $('map-section').hidden = !summary.map;
  // The picture is made by the module from numbers alone: no text of the file is in it.
  $('map').innerHTML = summary.map || '';
  showFiles(summary.listing);
  const packable = summary.can_pack || (summary.kind === 'packed program' && summary.status && summary.status.good);
  $('pack-form').hidden = !packable;
  $('pack-layout').disabled = Boolean(summary.own_layout);
}

// More than any diskette file can hold: the module refuses a larger file
// from what it is given, as the command line does, and the rest is never read.
const READ_AT_MOST = 8 * 1024 * 1024;

async function openFile(file) {
  const bytes = new Uint8Array(await file.slice(0, READ_AT_MOST).arrayBuffer());
  openFileTime = Math.floor(file.lastModified / 1000);
  show(await busy(() => ask('open', { name: file.name, bytes }, [bytes.buffer])));
}

async function downloadImage(format) {
  const reply = await busy(() => ask('image', { format }));
  if (reply.error !== undefined) return showMessage(reply.error);
  download(reply.name, reply.bytes);
}

async function pack(event) {
  event.preventDefault();
  $('packed').hidden = true;
  const layout = (id) => ($('pack-layout').disabled ? '' : $(id).value.trim());
  const reply = await busy(() =>
    ask('pack', {
      description: $('pack-description').value,
      date: $('pack-date').value.trim(),
      // A file that records sector ids brings its own layout.
      interleave: layout('pack-interleave'),
      skew: layout('pack-skew'),
      sector_base: layout('pack-sector-base'),
      password: $('pack-password').value,
      modified: openFileTime,
    }),
  );
  if (reply.error !== undefined) return showMessage(reply.error);
  showMessage('');
  // Packing can outlast the click's permission to download, so the program
  // is offered as a link of its own.
  const link = $('packed-link');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([reply.bytes], { type: 'application/octet-stream' }));
  link.download = reply.name;
  link.textContent = `Download ${reply.name} (${reply.bytes.length.toLocaleString('en')} bytes)`;
  $('packed').hidden = false;
}

function setUp() {
  startWorker();
  const drop = $('drop');
  $('picker').addEventListener('change', () => {
    if ($('picker').files.length) openFile($('picker').files[0]);
    $('picker').value = '';
  });
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0]);
  });
  $('password-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const password = $('password').value;
    $('password').value = '';
    const summary = await busy(() => ask('password', { password }));
    if (summary.error !== undefined) return showMessage(summary.error);
    show(summary);
  });
  $('download-img').addEventListener('click', () => downloadImage('img'));
  $('download-imd').addEventListener('click', () => downloadImage('imd'));
  $('download-hfe').addEventListener('click', () => downloadImage('hfe'));
  $('pack-form').addEventListener('submit', pack);
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
  document.body.dataset.ready = 'yes';
}

setUp();
