/**
 * The page's database of sampled tiles and painted rasters, opened as the map is made so the first
 * render's reads do not wait for it, with the idle-time write queues and their unwritten counts.
 */
import { ref } from 'vue';
import { openPageSampleTileStore, PersistentSampleTileCache, PersistentSampleTileWriteQueue } from '../../map/persistentSampleTileCache';
import type { MapRasterStore } from '../../map/mapCanvasPorts';
import type { RasterTarget } from '../../map/tileMapPainter';

export function usePageTileStore() {
  /** Tiles and rasters not yet in the page's database. */
  const unwrittenTiles = ref(0);
  const unwrittenRasters = ref(0);
  const persistentCache = new PersistentSampleTileCache({ openStore: openPageSampleTileStore });
  persistentCache.open();
  const writeQueue = new PersistentSampleTileWriteQueue((key, tile) => persistentCache.put(key, tile));
  // Painted rasters go to the database in idle time too, their pixels read only then.
  const rasterWriteQueue = new PersistentSampleTileWriteQueue<RasterTarget['canvas']>(async (key, raster) => {
    const context = (raster as OffscreenCanvas | HTMLCanvasElement).getContext?.('2d') as
      | OffscreenCanvasRenderingContext2D
      | CanvasRenderingContext2D
      | null;
    if (!context) return;
    const pixels = context.getImageData(0, 0, raster.width, raster.height);
    await persistentCache.putRaster(key, { width: raster.width, height: raster.height, data: pixels.data });
  });
  writeQueue.onUnwrittenChange = (count) => (unwrittenTiles.value = count);
  rasterWriteQueue.onUnwrittenChange = (count) => (unwrittenRasters.value = count);
  const rasterStore: MapRasterStore = {
    get: (key) => persistentCache.getRaster(key),
    keep: (key, raster) => rasterWriteQueue.enqueue(key, raster),
  };
  return {
    persistentCache,
    writeQueue,
    rasterStore,
    unwrittenTiles,
    unwrittenRasters,
  };
}
