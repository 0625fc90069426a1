// Flow control of terminal output between the window shell and the page. The shell
// counts, per byte channel, the bytes it sent minus the bytes the page acknowledged;
// the page acknowledges only what the terminal widget has finished parsing. These
// numbers mirror the shell's own constants and must change together with them.

/**
 * Above this backlog the shell stops reading the session's output (SSH channel or
 * pseudo-terminal). It bounds what the page can ever hold unparsed, so a flood such
 * as `yes` neither grows the page's memory nor makes the widget drop output, and it
 * is what is still drawn after Ctrl-C: the widget parses a flood of short lines at
 * only 2-3 MB/s, so 256 KiB is about a tenth of a second of it.
 */
export const HIGH_WATERMARK = 256 * 1024;

/**
 * The shell reads again once the backlog falls below this. A quarter of the high
 * watermark leaves enough queued output to keep the widget busy while the next
 * chunks travel from the session to the page.
 */
export const LOW_WATERMARK = 64 * 1024;

/**
 * Bytes the page parses before it acknowledges them in one call. Must not exceed
 * the low watermark: the page keeps up to one batch unacknowledged, and a batch
 * larger than the low watermark could keep the backlog above it for good, so output
 * would never resume. Half of it resumes the shell well before the widget runs dry
 * while keeping calls into the shell to a few hundred a second at full speed.
 */
export const ACK_BATCH = 32 * 1024;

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
