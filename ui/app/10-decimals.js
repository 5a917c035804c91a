// ZOVA Hóa Đơn: the page's behaviour. Plain script, no library. Every text
// that comes from the program is set as text content, never parsed as markup.
'use strict';

const DASH = '—';
const MINUS = '\u2212';

// ---------------------------------------------------------------------------
// Exact decimals. An amount is an integer of any size (BigInt) and a scale,
// the number of decimal places; it is never a floating-point number.

const DECIMAL_FORM = /^(-?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/;
const MAX_SCALE = 60;

// The sign, the digits and the scale (never below 0) of a decimal text;
// null when the text is not a number.
function decimalParts(text) {
  if (typeof text !== 'string') return null;
  const match = DECIMAL_FORM.exec(text);
  if (match === null) return null;
  const [, sign, whole, fraction = '', exponent = '0'] = match;
  const scale = fraction.length - Number(exponent);
  if (!(Math.abs(scale) <= MAX_SCALE)) return null;
  const digits = whole + fraction + (scale < 0 ? '0'.repeat(-scale) : '');
  return { negative: sign === '-', digits, scale: Math.max(scale, 0) };
}

function parseDecimal(text) {
  const parts = decimalParts(text);
  if (parts === null) return null;
  const int = BigInt(parts.digits);
  return { int: parts.negative ? -int : int, scale: parts.scale };
}

function rescale(value, scale) {
  return value.scale === scale ? value.int : value.int * 10n ** BigInt(scale - value.scale);
}

function addDecimals(a, b) {
  const scale = Math.max(a.scale, b.scale);
  return { int: rescale(a, scale) + rescale(b, scale), scale };
}

function groupDigits(digits, separator) {
  let out = '';
  for (let end = digits.length; end > 0; end -= 3) {
    const part = digits.slice(Math.max(0, end - 3), end);
    out = out === '' ? part : part + separator + out;
  }
  return out;
}

// Money text of an exact decimal in a currency: VND groups with "," and
// ends in "đ"; other currencies group with "." and use "," for decimals.
function formatMoney(value, currency) {
  if (value === null || value === undefined) return DASH;
  const negative = value.int < 0n;
  const digits = (negative ? -value.int : value.int).toString().padStart(value.scale + 1, '0');
  const whole = digits.slice(0, digits.length - value.scale);
  const fraction = digits.slice(digits.length - value.scale).replace(/0+$/, '');
  const sign = negative ? MINUS : '';
  if (currency === 'VND') {
    return sign + groupDigits(whole, ',') + (fraction ? '.' + fraction : '') + 'đ';
  }
  const number = sign + groupDigits(whole, '.') + (fraction ? ',' + fraction : '');
  return currency ? number + ' ' + currency : number;
}

function moneyText(text, currency) {
  return formatMoney(parseDecimal(text), currency);
}

if (typeof module !== 'undefined') {
  module.exports = {
    DASH, MAX_SCALE, decimalParts, parseDecimal, addDecimals, formatMoney, moneyText,
  };
}
