// SPDX-License-Identifier: Zlib
// A zip archive of stored (uncompressed) files: the rebuilt modules are
// what the user wants back byte for byte, and most of their size is sample
// data that deflate would gain little on. Names are UTF-8 (flag bit 11),
// sizes below 4 GiB, at most 65,535 entries: no zip64.
'use strict';

const ZIP_CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function zipCrc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) crc = ZIP_CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// DOS date and time of `date` (local time, two-second steps, from 1980).
function zipDosTime(date) {
  const year = Math.max(1980, date.getFullYear());
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// entries: [{ name, bytes: Uint8Array }] with distinct names. Returns the
// archive's bytes.
function makeZip(entries, when = new Date()) {
  if (entries.length > 0xffff) throw new Error('more than 65,535 files for one zip archive');
  const encoder = new TextEncoder();
  const stamp = zipDosTime(when);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const size = entry.bytes.length;
    if (size >= 0xffffffff || offset >= 0xffffffff) throw new Error('the zip archive would reach 4 GiB');
    const crc = zipCrc32(entry.bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true); // local file header signature
    local.setUint16(4, 20, true); // version needed: 2.0
    local.setUint16(6, 0x0800, true); // flags: UTF-8 names
    local.setUint16(8, 0, true); // method: stored
    local.setUint16(10, stamp.time, true);
    local.setUint16(12, stamp.date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true); // compressed size
    local.setUint32(22, size, true); // uncompressed size
    local.setUint16(26, name.length, true);
    local.setUint16(28, 0, true); // extra field length
    const record = new DataView(new ArrayBuffer(46));
    record.setUint32(0, 0x02014b50, true); // central directory signature
    record.setUint16(4, 0x0314, true); // made by: Unix, 2.0
    record.setUint16(6, 20, true);
    record.setUint16(8, 0x0800, true);
    record.setUint16(10, 0, true);
    record.setUint16(12, stamp.time, true);
    record.setUint16(14, stamp.date, true);
    record.setUint32(16, crc, true);
    record.setUint32(20, size, true);
    record.setUint32(24, size, true);
    record.setUint16(28, name.length, true);
    record.setUint16(30, 0, true); // extra field length
    record.setUint16(32, 0, true); // comment length
    record.setUint16(34, 0, true); // disk number
    record.setUint16(36, 0, true); // internal attributes
    record.setUint32(38, (0o100644 << 16) >>> 0, true); // external: a regular file, rw-r--r--
    record.setUint32(42, offset, true); // where its local header is
    parts.push(new Uint8Array(local.buffer), name, entry.bytes);
    central.push(new Uint8Array(record.buffer), name);
    offset += 30 + name.length + size;
  }
  const centralSize = central.reduce((sum, part) => sum + part.length, 0);
  if (offset + centralSize >= 0xffffffff) throw new Error('the zip archive would reach 4 GiB');
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true); // end of central directory signature
  end.setUint16(8, entries.length, true); // entries on this disk
  end.setUint16(10, entries.length, true); // entries in all
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true); // where the central directory starts
  const all = [...parts, ...central, new Uint8Array(end.buffer)];
  const archive = new Uint8Array(offset + centralSize + 22);
  let at = 0;
  for (const part of all) {
    archive.set(part, at);
    at += part.length;
  }
  return archive;
}
