// The checker's text as a DOS screen shows it: each byte a character of code page 437.
const high =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const units = new Uint16Array(256);
for (let b = 0; b < 256; ++b) units[b] = b < 0x80 ? b : high.charCodeAt(b - 0x80);

// A walk of a million blocks is tens of megabytes of text: the bytes become UTF-16 code units
// through the table and are decoded in one piece.
export function cp437(bytes) {
  const out = new Uint16Array(bytes.length);
  for (let i = 0; i < bytes.length; ++i) out[i] = units[bytes[i]];
  return new TextDecoder('utf-16le').decode(out);
}
