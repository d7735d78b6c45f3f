// The texts the back end can send to the page, read from its C++ sources: every
// expression that builds a German text out of string literals (joined by `+`, or a
// `fmt::format` pattern), with the values the back end fills in replaced by one sample
// value. An expression handed straight to `AppError::<kind>(…)` gets the kind's prefix,
// as the page receives it. Log lines and start-up failures printed to the terminal never
// reach the page and are left out.

/** One token and where it starts in the source (a character offset). */
type Token = { kind: "text" | "word" | "punct"; value: string; at: number };

/** C++ tokens without comments, whitespace and preprocessor lines; string literals decoded. */
export function tokenize(source: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  const n = source.length;
  let lineStart = true;
  while (i < n) {
    const c = source[i];
    if (c === "\n") {
      lineStart = true;
      i++;
      continue;
    }
    if (c === " " || c === "\t" || c === "\r") {
      i++;
      continue;
    }
    if (lineStart && c === "#") {
      // A directive runs to the end of the line, continued by a backslash.
      while (i < n && !(source[i] === "\n" && source[i - 1] !== "\\")) i++;
      continue;
    }
    lineStart = false;
    if (source.startsWith("//", i)) {
      while (i < n && source[i] !== "\n") i++;
      continue;
    }
    if (source.startsWith("/*", i)) {
      const end = source.indexOf("*/", i + 2);
      i = end === -1 ? n : end + 2;
      continue;
    }
    const raw = /^(?:u8|u|U|L)?R"([^(\s]*)\(/.exec(source.slice(i, i + 24));
    if (raw) {
      const close = `)${raw[1]}"`;
      const start = i + raw[0].length;
      const end = source.indexOf(close, start);
      tokens.push({ kind: "text", value: source.slice(start, end === -1 ? n : end), at: i });
      i = end === -1 ? n : end + close.length;
      continue;
    }
    const quoted = /^(?:u8|u|U|L)?(["'])/.exec(source.slice(i, i + 3));
    if (quoted) {
      const quote = quoted[1];
      const at = i;
      let j = i + quoted[0].length;
      let value = "";
      while (j < n && source[j] !== quote) {
        if (source[j] === "\\") {
          const next = source[j + 1];
          value += next === "n" ? "\n" : next === "t" ? "\t" : next;
          j += 2;
        } else {
          value += source[j++];
        }
      }
      i = j + 1;
      // A character literal is a value, not a text.
      tokens.push(quote === '"' ? { kind: "text", value, at } : { kind: "word", value: "'c'", at });
      continue;
    }
    const word = /^[A-Za-z_][A-Za-z0-9_]*|^[0-9][0-9A-Za-z_.']*/.exec(source.slice(i, i + 256));
    if (word) {
      tokens.push({ kind: "word", value: word[0], at: i });
      i += word[0].length;
      continue;
    }
    const punct = /^(?:::|->|<<|>>|\+\+|--|&&|\|\||[=!<>+\-*/%&|^]=|.)/s.exec(source.slice(i, i + 3))!;
    tokens.push({ kind: "punct", value: punct[0], at: i });
    i += punct[0].length;
  }
  return tokens;
}

const openers: Record<string, string> = { "(": ")", "[": "]", "{": "}" };
/** Tokens that end one expression and start the next at the same depth. */
const separators = new Set([",", ";", "?", ":", "=", "+=", "return", "<<", "case", "default", "&&", "||", "==", "!="]);
/** Calls whose texts go to the log or the terminal, not to the page. */
const silentCalls = /^(?:info|warn|error|debug|trace|critical|fprintf|printf|perror|puts|static_assert)$/;

/** Where each bracket closes (index of its partner), for the whole token list. */
function partners(tokens: Token[]): number[] {
  const out = new Array<number>(tokens.length).fill(-1);
  const stack: number[] = [];
  tokens.forEach((token, index) => {
    if (token.kind !== "punct") return;
    if (openers[token.value]) stack.push(index);
    else if ([")", "]", "}"].includes(token.value) && stack.length > 0) {
      const open = stack.pop()!;
      out[open] = index;
      out[index] = open;
    }
  });
  return out;
}

const errorPrefixes: Record<string, string> = {
  http: "Netzwerkfehler: ",
  db: "Datenbankfehler: ",
  keyring: "Schlüsselbund-Fehler: ",
  io: "Dateifehler: ",
  json: "Ungültiges JSON: ",
  shell: "WebKitGTK-Fehler: ",
  zip: "Archiv-Fehler: ",
  download: "Download fehlgeschlagen: ",
  install: "",
  launch: "",
  auth: "",
  config: "",
  not_found: "",
};

export interface BackendText {
  /** The text as the page receives it, with `sample` where the back end fills in a value. */
  text: string;
  /** Only the parts written in the source, each as it stands there. */
  written: string[];
  /** "file:line" of the expression, for the failure list. */
  where: string;
}

/** Replaces the `{}` (and `{:…}`) fields of a fmt pattern by the sample value. */
function fillPattern(pattern: string, sample: string): string {
  return pattern.replace(/\{\{|\}\}|\{[^{}]*\}/g, (field) => (field === "{{" ? "{" : field === "}}" ? "}" : sample));
}

/**
 * Every text-building expression of one source file. `constants` maps the names of
 * text constants (`kSomething`) to their texts, so an expression naming one reads it.
 */
export function backendTexts(file: string, source: string, constants: Map<string, string>, sample: string): BackendText[] {
  const tokens = tokenize(source);
  const match = partners(tokens);
  const lineStarts = [0];
  for (let i = source.indexOf("\n"); i !== -1; i = source.indexOf("\n", i + 1)) lineStarts.push(i + 1);
  const lineOf = (at: number) => {
    let low = 0;
    let high = lineStarts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (lineStarts[middle] <= at) low = middle;
      else high = middle - 1;
    }
    return low + 1;
  };
  const found: BackendText[] = [];

  // The value of one operand of `+` (tokens [from, to)), and the written parts it holds.
  function operand(from: number, to: number): { value: string; written: string[]; literal: boolean } {
    if (from < to && tokens.slice(from, to).every((token) => token.kind === "text")) {
      const value = tokens
        .slice(from, to)
        .map((token) => token.value)
        .join("");
      return { value, written: [value], literal: true };
    }
    const words = tokens.slice(from, to).map((token) => token.value);
    // fmt::format("pattern", …) and std::string("text") read their first argument.
    const call = words.join(" ");
    const open = words.indexOf("(");
    if (open !== -1 && match[from + open] === to - 1 && /^(?:fmt :: format|std :: string|std :: string_view) \($/.test(words.slice(0, open + 1).join(" "))) {
      const pattern = firstArgument(from + open + 1, to - 1);
      if (pattern !== null) {
        return {
          value: call.startsWith("fmt") ? fillPattern(pattern, sample) : pattern,
          written: call.startsWith("fmt") ? pattern.split(/\{[^{}]*\}/) : [pattern],
          literal: true,
        };
      }
    }
    if (to - from === 1 && tokens[from].kind === "word" && constants.has(tokens[from].value)) {
      const value = constants.get(tokens[from].value)!;
      return { value, written: [value], literal: true };
    }
    return { value: sample, written: [], literal: false };
  }

  // One expression (tokens [from, to) at one depth): its operands joined by `+`.
  function expression(from: number, to: number, prefix: string) {
    const parts: Array<[number, number]> = [];
    let start = from;
    for (let i = from; i < to; i++) {
      const token = tokens[i];
      if (token.kind === "punct" && openers[token.value] && match[i] !== -1) {
        i = match[i];
        continue;
      }
      if (token.kind === "punct" && token.value === "+") {
        parts.push([start, i]);
        start = i + 1;
      }
    }
    parts.push([start, to]);
    const operands = parts.filter(([a, b]) => a < b).map(([a, b]) => operand(a, b));
    if (!operands.some((part) => part.literal)) return;
    const written = operands.flatMap((part) => part.written);
    found.push({ text: prefix + operands.map((part) => part.value).join(""), written, where: `${file}:${lineOf(tokens[from].at)}` });
  }

  // Walks the brackets from `from` to `to`, one expression per stretch between separators.
  function walk(from: number, to: number, prefix: string, silent: boolean) {
    let start = from;
    const flush = (end: number) => {
      if (!silent && end > start) expression(start, end, prefix);
      start = end + 1;
    };
    for (let i = from; i < to; i++) {
      const token = tokens[i];
      if (token.kind === "punct" && openers[token.value] && match[i] !== -1) {
        const close = match[i];
        const callee = tokens[i - 1]?.value ?? "";
        const qualifier = tokens[i - 3]?.value ?? "";
        const innerSilent = silent || silentCalls.test(callee);
        // fmt::format's pattern and std::string's text are read with the call around them.
        const wrapped = token.value === "(" && /^(?:format|string|string_view)$/.test(callee);
        const kind = token.value === "(" && qualifier === "AppError" ? errorPrefixes[callee] : undefined;
        if (token.value === "{" || token.value === "[" || !wrapped) walk(i + 1, close, kind ?? "", innerSilent);
        else walkArguments(i + 1, close, innerSilent);
        i = close;
        continue;
      }
      if ((token.kind === "punct" || token.kind === "word") && separators.has(token.value)) flush(i);
    }
    if (!silent && to > start) expression(start, to, prefix);
  }

  // Where the first argument of a call (tokens [from, to)) ends: its comma, or `to`.
  function firstArgumentEnd(from: number, to: number): number {
    for (let i = from; i < to; i++) {
      if (tokens[i].kind === "punct" && openers[tokens[i].value] && match[i] !== -1) i = match[i];
      else if (tokens[i].value === ",") return i;
    }
    return to;
  }

  // The text of a call's first argument when it is written out (literals or a text
  // constant), else null.
  function firstArgument(from: number, to: number): string | null {
    const end = firstArgumentEnd(from, to);
    const first = tokens.slice(from, end);
    if (first.length > 0 && first.every((token) => token.kind === "text")) return first.map((token) => token.value).join("");
    if (first.length === 1 && constants.has(first[0].value)) return constants.get(first[0].value)!;
    return null;
  }

  // A wrapped call's arguments: its first one (a pattern or text) is read with the call
  // around it; the others are expressions of their own.
  function walkArguments(from: number, to: number, silent: boolean) {
    const end = firstArgumentEnd(from, to);
    if (firstArgument(from, to) === null) walk(from, end, "", silent);
    if (end < to) walk(end + 1, to, "", silent);
  }

  walk(0, tokens.length, "", false);
  return found;
}

/** The text constants of all sources: `kName = "…" "…";` (any declared type). */
export function textConstants(sources: Record<string, string>): Map<string, string> {
  const out = new Map<string, string>();
  for (const source of Object.values(sources)) {
    const tokens = tokenize(source);
    tokens.forEach((token, index) => {
      if (token.kind !== "word" || !/^k[A-Z]\w*$/.test(token.value)) return;
      let i = index + 1;
      if (tokens[i]?.value === "[" && tokens[i + 1]?.value === "]") i += 2;
      if (tokens[i]?.value !== "=") return;
      let text = "";
      let j = i + 1;
      while (tokens[j]?.kind === "text") text += tokens[j++].value;
      if (j > i + 1 && tokens[j]?.value === ";") out.set(token.value, text);
    });
  }
  return out;
}
