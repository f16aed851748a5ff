// The device ID as the program writes it: "NC-" and thirteen symbols of a 32-symbol alphabet in
// groups of five, five and three. A typed ID is normalised as the program's main window does.

export const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const prefix = "NC";
const symbolCount = 13;

export class DeviceIdError extends Error {}

function grouped(symbols) {
  return `${prefix}-${symbols.slice(0, 5)}-${symbols.slice(5, 10)}-${symbols.slice(10, 13)}`;
}

// Spaces and dashes dropped, upper case, "NC" added when missing. Throws DeviceIdError with the
// sentence to show for anything else.
export function normalizeDeviceId(text) {
  let compact = text.trim().toUpperCase().replace(/[\s-]/gu, "");
  if (!compact.startsWith(prefix)) {
    compact = prefix + compact;
  }
  if ([...compact].length !== prefix.length + symbolCount) {
    throw new DeviceIdError("Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.");
  }
  const symbols = compact.slice(prefix.length);
  if (![...symbols].every((c) => alphabet.includes(c))) {
    throw new DeviceIdError("The Norvu device ID contains an invalid character.");
  }
  return grouped(symbols);
}

// A fresh ID for this page to register under: the broker knows every client by one, and a
// browser has no device of its own. 256 is a multiple of the alphabet's 32, so every symbol is
// equally likely.
export function randomDeviceId(random = (bytes) => crypto.getRandomValues(bytes)) {
  const bytes = random(new Uint8Array(symbolCount));
  return grouped([...bytes].map((byte) => alphabet[byte % alphabet.length]).join(""));
}
