// The update file of the web page's figures: 16 KB of firmware in 16-byte
// records, CR LF line ends, an end record, as the native benchmark's.
export const RECORDS = 1024;
export const RECORD_FLOOR_MS = 5;    // the wait before each record

export function updateFileText(records) {
  const hex = b => b.toString(16).toUpperCase().padStart(2, '0');
  let text = '';
  for (let r = 0, address = 0; r < records; ++r, address += 16) {
    const bytes = [16, (address >> 8) & 0xFF, address & 0xFF, 0];
    for (let i = 0; i < 16; ++i) bytes.push((address + i * 13) & 0xFF);
    const sum = bytes.reduce((a, b) => a + b, 0);
    text += ':' + bytes.map(hex).join('') + hex((-sum) & 0xFF) + '\r\n';
  }
  return text + ':00000001FF\r\n';
}
