// Runs the WebAssembly module away from the page's thread: the page posts
// {id, op, args} and gets {id, reply} back, where a reply is the module's
// answer or {error: LINE}. Bytes cross as transferred buffers.
'use strict';
importScripts('sfxdisk.js');

const ready = createSfxdisk();

// A copy of bytes the module hands out: its memory is reused by the next call.
function bytesReply(result) {
  if (result.error !== undefined) return { error: result.error };
  return { name: result.name, bytes: result.bytes.slice() };
}

const operations = {
  open: (m, a) => JSON.parse(m.openFile(a.name, a.bytes)),
  password: (m, a) => JSON.parse(m.givePassword(a.password)),
  image: (m, a) => bytesReply(m.imageFile(a.format)),
  file: (m, a) => bytesReply(m.disketteFile(a.index)),
  pack: (m, a) => bytesReply(m.packImage(JSON.stringify(a))),
};

onmessage = async (event) => {
  const { id, op, args } = event.data;
  let reply;
  try {
    reply = operations[op](await ready, args);
  } catch (problem) {
    // The module stops for good after an abort; the page starts a new worker.
    postMessage({ id, reply: { error: 'the page\u2019s decoder stopped: ' + problem }, broken: true });
    return;
  }
  postMessage({ id, reply }, reply.bytes ? [reply.bytes.buffer] : []);
};
