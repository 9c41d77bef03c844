// The stand-in's event bus: route modules publish here, the real-time hub (a module of its own) listens.
import { EventEmitter } from 'node:events';

export class EventBus extends EventEmitter {
  #nextId = 1;

  /**
   * Publishes an update on a topic path (relative to the topic base, e.g. "/chat/channel/3").
   * Listeners of "update" receive { id, topic, data } with the data as given (an object, sent as JSON).
   */
  publish(topic, data) {
    const update = { id: `urn:uuid:standin-${this.#nextId++}`, topic, data };
    this.emit('update', update);
    return update;
  }
}
