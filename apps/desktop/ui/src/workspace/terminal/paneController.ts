// One terminal pane outside React: the widget, its add-ons and renderer, the back-end
// session it is bound to (connect, reconnect with Enter, close), its input and its size.

import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon, type ISearchOptions } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import { Channel } from "../../bridge";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import { formatTarget } from "../../api/target";
import type { ConnRequest, SessionEvent, SessionOpened, TerminalSize } from "../../api/types";
import type { ResolvedTheme } from "../../appearance/theme";
import type { TabStatus, TerminalTarget } from "../../frame/tabs";
import { isMac } from "../../frame/platform";
import type { AppData } from "../../store/AppData";
import type { UiPreferences } from "../../store/preferences";
import { clipboardKeyFilter, copyOnSelect, rightClickPaste } from "./clipboard";
import { OutputAcker } from "./flowControl";
import { statusLines } from "./statusLines";
import { fontReady, terminalOptions } from "./terminalOptions";

export type PaneStatus = TabStatus;

/** What the pane needs from its surroundings, read afresh at each use. */
export interface PaneEnvironment {
  store: Pick<AppData, "hosts" | "withConnection" | "reload" | "settings">;
  onStatus(status: PaneStatus): void;
  onFocus(): void;
  onInput(text: string): void;
}

/**
 * The element the widget lives in. Besides the data attributes `status` and `sessionId`
 * it carries readTerminal(), the widget's whole buffer as text (one line per row, trailing
 * blanks cut), and terminalSize(), its columns and rows: tests and automation read the
 * terminal through them whatever the renderer.
 */
export interface PaneHostElement extends HTMLDivElement {
  readTerminal?: () => string;
  terminalSize?: () => { cols: number; rows: number };
}

function connRequest(target: Exclude<TerminalTarget, { kind: "local" }>): ConnRequest {
  if (target.kind === "host") return { hostId: target.hostId };
  return { quick: { hostname: target.hostname, port: target.port, username: target.username } };
}

export class PaneController {
  private readonly term: Terminal;
  private readonly fitAddon = new FitAddon();
  private readonly searchAddon = new SearchAddon();
  private observer: ResizeObserver | null = null;
  private webgl: WebglAddon | null = null;
  private webglCanvas: HTMLCanvasElement | null = null;
  private showing = false;
  private started = false;
  private removed = false;
  private status: PaneStatus = "connecting";
  private sessionId: string | null = null;
  private attempt = 0;
  private channels: Channel<never>[] = [];
  private preferencesChange = 0;
  private readonly onContextMenu: (e: MouseEvent) => void;
  private readonly onFocusIn = () => this.env().onFocus();

  constructor(
    private readonly host: PaneHostElement,
    private readonly target: TerminalTarget,
    preferences: UiPreferences,
    private theme: ResolvedTheme,
    private readonly env: () => PaneEnvironment,
  ) {
    this.term = new Terminal({
      ...terminalOptions(preferences, theme),
      allowProposedApi: true,
      macOptionClickForcesSelection: true,
    });
    this.term.loadAddon(this.fitAddon);
    this.term.loadAddon(this.searchAddon);
    this.term.loadAddon(new Unicode11Addon());
    this.term.unicode.activeVersion = "11";

    const prefs = () => this.env().store.settings;
    this.term.attachCustomKeyEventHandler(clipboardKeyFilter(this.term, isMac));
    this.term.onSelectionChange(copyOnSelect(this.term, () => prefs().copyOnSelect));
    this.onContextMenu = rightClickPaste(this.term, () => prefs().rightClickPaste);
    this.term.onData((text) => this.typed(text));
    this.term.onResize(({ cols, rows }) => {
      if (this.sessionId !== null) void ApiClient.resize(this.sessionId, cols, rows);
    });

    host.readTerminal = () => this.bufferText();
    host.terminalSize = () => ({ cols: this.term.cols, rows: this.term.rows });
    this.setStatus("connecting");
  }

  /** First showing: waits for the font, opens the widget, then connects. */
  async start(preferences: UiPreferences): Promise<void> {
    if (this.started) return;
    this.started = true;
    await fontReady(preferences);
    if (this.removed) return;

    this.term.open(this.host);
    this.attachRenderer();
    this.fit();
    this.observer = new ResizeObserver(() => this.fit());
    this.observer.observe(this.host);
    this.host.addEventListener("contextmenu", this.onContextMenu, true);
    this.host.addEventListener("focusin", this.onFocusIn);
    this.term.focus();
    void this.connect();
  }

  /**
   * The tab became visible: the WebGL renderer comes back and the widget is fitted
   * on the next frame (a hidden pane keeps its size).
   */
  shown(): void {
    this.showing = true;
    this.attachRenderer();
    requestAnimationFrame(() => this.fit());
  }

  /**
   * The tab was hidden: the widget goes on parsing but draws nothing, and its WebGL
   * context with its glyph atlas is given back until the tab is shown again.
   */
  hidden(): void {
    this.showing = false;
    this.detachRenderer();
    this.releaseKeyboard();
  }

  setPreferences(preferences: UiPreferences, theme: ResolvedTheme): void {
    this.theme = theme;
    const change = ++this.preferencesChange;
    void fontReady(preferences).then(() => {
      if (this.removed || change !== this.preferencesChange) return;
      Object.assign(this.term.options, terminalOptions(preferences, this.theme));
      this.fit();
    });
  }

  /** Text from the tab (broadcast, snippets): only a connected session gets it. */
  send(text: string): void {
    if (this.status === "connected" && this.sessionId !== null) void ApiClient.write(this.sessionId, text);
  }

  focus(): void {
    this.term.focus();
  }

  /**
   * A hidden pane keeps no hold on the keyboard. Losing the focus is not enough: the
   * engine goes on typing into the editable field that holds the document's selection,
   * and the widget would send those characters to its session unseen.
   */
  private releaseKeyboard(): void {
    const selection = document.getSelection();
    if (selection?.anchorNode && this.host.contains(selection.anchorNode)) selection.removeAllRanges();
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && this.host.contains(focused)) focused.blur();
  }

  findNext(term: string): boolean {
    return this.searchAddon.findNext(term, { incremental: true, decorations: this.searchDecorations() });
  }

  findPrevious(term: string): boolean {
    return this.searchAddon.findPrevious(term, { decorations: this.searchDecorations() });
  }

  clearSearch(): void {
    this.searchAddon.clearDecorations();
  }

  dispose(): void {
    this.removed = true;
    this.observer?.disconnect();
    this.host.removeEventListener("contextmenu", this.onContextMenu, true);
    this.host.removeEventListener("focusin", this.onFocusIn);
    if (this.sessionId !== null) void ApiClient.close(this.sessionId);
    this.sessionId = null;
    this.closeChannels();
    this.detachRenderer();
    this.term.dispose();
    delete this.host.readTerminal;
    delete this.host.terminalSize;
  }

  /** WebGL whenever the graphics context allows it; otherwise the widget's default renderer draws. */
  private attachRenderer(): void {
    const element = this.term.element;
    if (this.removed || !this.showing || this.webgl !== null || element === undefined) return;
    const canvases = new Set(element.querySelectorAll("canvas"));
    try {
      const webgl = new WebglAddon();
      webgl.onContextLoss(() => {
        if (this.webgl === webgl) this.detachRenderer();
      });
      this.term.loadAddon(webgl);
      this.webgl = webgl;
      this.webglCanvas = [...element.querySelectorAll("canvas")].find((c) => !canvases.has(c)) ?? null;
    } catch {
      // No WebGL context here: the default renderer draws instead.
    }
  }

  /** Gives the context back at once: a dropped canvas keeps it until the page's collector runs. */
  private detachRenderer(): void {
    const webgl = this.webgl;
    const canvas = this.webglCanvas;
    this.webgl = null;
    this.webglCanvas = null;
    webgl?.dispose();
    canvas?.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext();
  }

  private async connect(): Promise<void> {
    const attempt = ++this.attempt;
    this.setStatus("connecting");
    this.closeChannels();

    // Output goes into the widget as it arrives, one write per message, and is
    // acknowledged to the shell only once the widget has parsed it.
    const data = this.openChannel<Uint8Array>(() => {});
    const acker = new OutputAcker((bytes) => data.ack(bytes));
    data.onmessage = (bytes) => this.term.write(bytes, () => acker.parsed(bytes.byteLength));

    let ended = false;
    const onEvent = (event: SessionEvent) => {
      if (event.type !== "closed" || attempt !== this.attempt) return;
      ended = true;
      this.sessionId = null;
      this.setStatus("closed");
      this.term.write(statusLines.ended(event.reason));
    };
    const size: TerminalSize = { cols: this.term.cols, rows: this.term.rows };

    try {
      let opened: SessionOpened | null;
      if (this.target.kind === "local") {
        opened = await ApiClient.openLocal(size, data, this.openChannel(onEvent));
      } else {
        const { store } = this.env();
        const request = connRequest(this.target);
        const label = this.connectLabel();
        this.term.write(statusLines.connecting(label));
        opened = await store.withConnection(request, label, (req, events) => ApiClient.openSsh(req, size, data, events), onEvent);
        // Its last use and operating system changed.
        if (opened !== null && this.target.kind === "host") void store.reload();
      }

      if (this.removed) {
        if (opened !== null) void ApiClient.close(opened.sessionId);
        return;
      }
      if (opened === null) {
        this.setStatus("closed");
        this.term.write(statusLines.cancelled());
        return;
      }
      if (ended) {
        // The shell ended before its session was registered: the entry stays until closed.
        void ApiClient.close(opened.sessionId);
        return;
      }
      this.sessionId = opened.sessionId;
      this.setStatus("connected");
      if (this.term.cols !== size.cols || this.term.rows !== size.rows) {
        void ApiClient.resize(opened.sessionId, this.term.cols, this.term.rows);
      }
    } catch (failure) {
      if (this.removed || attempt !== this.attempt) return;
      this.setStatus("closed");
      this.term.write(statusLines.failed(normalizeError(failure).message));
    }
  }

  private typed(text: string): void {
    if (this.status === "connected" && this.sessionId !== null) {
      void ApiClient.write(this.sessionId, text);
      this.env().onInput(text);
    } else if (this.status === "closed" && text === "\r") {
      this.term.write("\r\n");
      void this.connect();
    }
    // Anything else, and everything typed while connecting, is dropped.
  }

  private connectLabel(): string {
    if (this.target.kind === "quick") return formatTarget(this.target);
    const hostId = this.target.kind === "host" ? this.target.hostId : "";
    const host = this.env().store.hosts.find((h) => h.id === hostId);
    return host ? formatTarget(host) : "el servidor";
  }

  private setStatus(status: PaneStatus): void {
    this.status = status;
    this.host.dataset.status = status;
    this.host.dataset.sessionId = this.sessionId ?? "";
    this.env().onStatus(status);
  }

  private fit(): void {
    if (this.removed || this.term.element === undefined) return;
    if (this.host.clientWidth > 0 && this.host.clientHeight > 0) this.fitAddon.fit();
  }

  private openChannel<T>(handler: (msg: T) => void): Channel<T> {
    const channel = new Channel<T>(handler);
    this.channels.push(channel as Channel<never>);
    return channel;
  }

  private closeChannels(): void {
    for (const channel of this.channels) channel.close();
    this.channels = [];
  }

  private searchDecorations(): ISearchOptions["decorations"] {
    const colors = this.term.options.theme ?? {};
    const mark = colors.yellow ?? "#E8C15A";
    return {
      matchBorder: mark,
      matchOverviewRuler: mark,
      activeMatchBorder: colors.foreground ?? "#FFFFFF",
      activeMatchColorOverviewRuler: colors.foreground ?? "#FFFFFF",
    };
  }

  private bufferText(): string {
    const buffer = this.term.buffer.active;
    const lines: string[] = [];
    for (let y = 0; y < buffer.length; y++) lines.push(buffer.getLine(y)?.translateToString(true) ?? "");
    while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return lines.join("\n");
  }
}
