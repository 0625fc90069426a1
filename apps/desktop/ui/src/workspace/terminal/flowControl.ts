// Flow control of terminal output between the window shell and the page. The shell
// counts, per byte channel, the bytes it sent minus the bytes the page acknowledged,
// and stops reading the session's output (SSH channel or pseudo-terminal) while that
// backlog is above its high mark. The page acknowledges only what the terminal widget
// has finished parsing, so a flood such as `yes` neither grows the page's memory nor
// makes the widget drop output. The shell's marks follow the page's pace (about a
// tenth of a second of it, between 256 KiB and 2 MiB; the low mark is a quarter of
// the high one), so what is still drawn after Ctrl-C stays short.

import flow from "../../api/flow.json";

/**
 * Bytes the page parses before it acknowledges them in one call. Must not exceed the
 * shell's largest acknowledgement (its smallest low mark, flow.json): the page keeps up to
 * one batch unacknowledged, and a batch larger than the low mark could keep the backlog
 * above it for good, so output would never resume. Half of it resumes the shell well
 * before the widget runs dry while keeping calls into the shell to a few hundred a second
 * at full speed.
 */
export const ACK_BATCH = flow.maxAckBatch / 2;

/** Counts parsed bytes of one channel and acknowledges them in whole batches. */
export class OutputAcker {
  private pending = 0;

  constructor(private readonly ack: (bytes: number) => void) {}

  /** Called from the widget's write callback with the length of the parsed chunk. */
  parsed(bytes: number): void {
    this.pending += bytes;
    while (this.pending >= ACK_BATCH) {
      this.pending -= ACK_BATCH;
      this.ack(ACK_BATCH);
    }
  }
}
