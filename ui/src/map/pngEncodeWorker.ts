// The map PNG encoder's worker: compresses the export's rows off the page's thread.
import { createPngEncodeService, type PngEncodeReply, type PngEncodeRequest } from './pngEncodeService';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<PngEncodeRequest>) => void) | null;
  postMessage(message: PngEncodeReply): void;
};
const handle = createPngEncodeService((reply) => scope.postMessage(reply));
scope.onmessage = (event) => handle(event.data);
